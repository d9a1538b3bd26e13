// The demo's game-text table against the numbers the program asks for: every number the code can show
// has a text of its own in demo/texts/texts.txt, and every format text takes the values its caller passes.
// The numbers come from two places: the source tree, scanned for the plain numbers given to GameText
// and SetTooltipById (so a new caller is checked without touching this file), and the table below of
// the numbers the code computes (a base plus a kind, level or index) or keeps in named tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

stdfs::path SourceRoot() {
    const char* given = std::getenv("VAEL_SOURCE_DIR");
    return given ? stdfs::path(given) : stdfs::path(".");
}

std::string ReadAll(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The demo's texts by number, as vael-demo reads them (escapes left as written).
std::map<int, std::string> DemoTexts() {
    std::map<int, std::string> texts;
    std::istringstream in(ReadAll(SourceRoot() / "demo" / "texts" / "texts.txt"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab);
        if (key.find_first_not_of("0123456789") == std::string::npos)
            texts[std::stoi(key)] = line.substr(tab + 1);
    }
    return texts;
}

struct SAsked {
    int first, last; // a range of numbers, both included
    const char* where;
};

// Numbers the code computes or keeps in tables of its own.
constexpr SAsked kComputed[] = {
    {10, 16, "the message box's buttons (UI_MessageBox)"},
    {29, 35, "the HUD's button labels and the options' key rows (UI_InGameMenu, UI_OptionsMenu)"},
    {31, 31, "the preview tab's disabled tooltip (UI_Inventory)"},
    {36, 38, "the camp window's presets, 36 + preset (UI_CampMenu)"},
    {49, 51, "the inventory's page tabs (UI_Inventory)"},
    {52, 52, "the floating text of a blow that does no damage (FloatingTexts)"},
    {63, 63, "the preview tab (UI_Inventory)"},
    {65, 99, "item category names, 65 + category (UI_ItemInfo, TraderStock, PersonEquip)"},
    {120, 126, "damage kinds, 120 + kind (UI_ItemInfo)"},
    {130, 136, "protection kinds, 130 + kind (UI_ItemInfo)"},
    {140, 146, "the statistics page's protection lines, 140 + kind (InventoryStats)"},
    {156, 167, "item bonuses (UI_ItemInfo BuildBonusText)"},
    {181, 182, "item bonuses (UI_ItemInfo BuildBonusText)"},
    {184, 188, "crystal kinds, 184 + kind (UI_ItemInfo)"},
    {191, 191, "item bonuses (UI_ItemInfo BuildBonusText)"},
    {193, 195, "crystal classes, 192 + class (UI_ItemInfo)"},
    {201, 203, "essences of an ingredient, 201 + essence (UI_ItemInfo)"},
    {210, 210, "the statistics page's profession heading (InventoryStats)"},
    {220, 296, "professions and their level titles, 220 + 11 profession + level (PersonEquip)"},
    {306, 308, "the statistics page's attack tooltips (InventoryStats)"},
    {310, 313, "the inventory's load line by load class (UI_Inventory)"},
    {315, 317, "the inventory's load tooltip by load class (UI_Inventory)"},
    {320, 327, "the statistics page's tooltips (InventoryStats)"},
    {329, 330, "the statistics page's tooltips (InventoryStats)"},
    {332, 347, "the statistics page's profession and protection tooltips (InventoryStats)"},
    {351, 355, "the statistics page's food, drink and level tooltips (InventoryStats)"},
    {359, 361, "the statistics page's lines (InventoryStats)"},
    {367, 376, "the statistics page's labels (InventoryStats)"},
    {380, 390, "the statistics page's labels (InventoryStats)"},
    {391, 408, "status effect tooltips (UI_Items)"},
    {430, 441, "the battle's result screen (BattleResult)"},
    {444, 452, "the alchemy craft lines and the receptacles' tooltips (Alchemy, UI_Inventory)"},
    {463, 471, "the options' key rows and sliders (UI_OptionsMenu)"},
    {476, 477, "ammunition left in the battle panel (BattleInfoPanel)"},
    {484, 485, "the battle panel's factor line, the run toggle's key row (BattleInfoPanel, UI_OptionsMenu)"},
    {488, 495, "the battle panel, the dialog's continue line, the main and in-game menus"},
    {499, 500, "the name under the mouse (WorldFrame)"},
    {502, 507, "the command menu's ammunition text, status effect tooltips (UI_AttackMenu, UI_Items)"},
    {512, 515, "status effect times (UI_Items)"},
    {520, 524, "the options' sliders and boxes, the autosave's name (UI_OptionsMenu, WorldFrame)"},
    {526, 527, "the options' rotation speed sliders (UI_OptionsMenu)"},
    {540, 547, "the command menu's reasons (UI_AttackMenu)"},
    {574, 574, "the options' footsteps box (UI_OptionsMenu)"},
    {579, 582, "item effect chances, 579 + effect (UI_ItemInfo)"},
    {584, 584, "the options' glow box (UI_OptionsMenu)"},
    {587, 588, "the command menu's reasons (UI_AttackMenu)"},
    {592, 592, "the closing banner (WorldScriptFunctions)"},
    {608, 611, "the amount window's Half, All, + and - buttons (UI_ItemInfo)"},
};

// The plain numbers the source tree passes to GameText, SetTooltipById or as a statistics line's label,
// alone or as a branch of a choice ("GameText(a ? 25 : 26)"), with the file that asks.
std::map<int, std::string> ScannedNumbers() {
    std::map<int, std::string> found;
    const std::regex plain(R"((?:GameText|SetTooltipById)\(\s*(\d+)\s*[,)])");
    // The statistics page's lines name their label's number second.
    const std::regex label(R"(SetStatLine\([^,()]+,\s*(\d+)\s*,)");
    const std::regex choice(R"(GameText\(([^()\[\]]*\?[^()\[\]]*)\))");
    const std::regex branch(R"([?:]\s*(\d+)\b)");
    for (const auto& entry : stdfs::recursive_directory_iterator(SourceRoot() / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = ReadAll(entry.path()), file = entry.path().filename().string();
        for (const std::regex* r : {&plain, &label})
            for (std::sregex_iterator m(text.begin(), text.end(), *r), end; m != end; ++m)
                found.emplace(std::stoi((*m)[1]), file);
        for (std::sregex_iterator m(text.begin(), text.end(), choice), end; m != end; ++m) {
            const std::string args = (*m)[1];
            for (std::sregex_iterator b(args.begin(), args.end(), branch); b != end; ++b)
                found.emplace(std::stoi((*b)[1]), file);
        }
    }
    return found;
}

// The conversions of a format text in order ("d", "s", "f"), "%%" left out.
std::string Conversions(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() &&
               std::string_view("-+ #0123456789.lh").find(text[j]) != std::string_view::npos)
            ++j;
        if (j >= text.size()) break;
        const char c = text[j];
        if (c != '%') out += c == 'i' || c == 'u' ? 'd' : c;
        i = j;
    }
    return out;
}

TEST(DemoTexts, EveryNumberTheCodeAsksForHasATextOfItsOwn) {
    const std::map<int, std::string> texts = DemoTexts();
    ASSERT_GT(texts.size(), 100u) << "no texts read from " << (SourceRoot() / "demo/texts/texts.txt");
    const std::map<int, std::string> scanned = ScannedNumbers();
    // The scan sees the callers it must: a number from a plain call and one from a choice.
    ASSERT_TRUE(scanned.contains(607) && scanned.contains(26)) << "the source scan found nothing";
    std::map<int, std::string> asked = scanned;
    for (const SAsked& a : kComputed)
        for (int n = a.first; n <= a.last; ++n)
            asked.emplace(n, a.where);
    for (const auto& [n, where] : asked) {
        const auto it = texts.find(n);
        if (it == texts.end()) {
            ADD_FAILURE() << "game text " << n << " (asked for by " << where
                          << ") is not in the demo's table";
            continue;
        }
        // A text of our own: not blank and not the "[N]" that marks a missing one.
        EXPECT_NE(it->second.find_first_not_of(' '), std::string::npos) << n;
        EXPECT_NE(it->second, "[" + std::to_string(n) + "]") << n;
    }
}

TEST(DemoTexts, FormatTextsTakeTheValuesTheirCallersPass) {
    // The values each caller passes, in order: a text may use fewer (from the front), never more or
    // others. Every other asked-for text is no format at all.
    const std::map<int, std::string> passed = {
        {43, "d"},       {44, "d"},   {47, "d"},    {48, "d"},    {62, "s"},      {150, "s"},   {152, "d"},
        {153, "d"},      {154, "f"},  {155, "df"},  {156, "d"},   {157, "d"},     {158, "sd"},  {159, "sd"},
        {160, "sd"},     {161, "sd"}, {162, "sd"},  {163, "sd"},  {164, "sd"},    {165, "sd"},  {166, "sd"},
        {167, "sd"},     {168, "f"},  {169, "dd"},  {170, "dd"},  {173, "dd"},    {178, "d"},   {179, "d"},
        {181, "d"},      {182, "d"},  {183, "s"},   {189, "ds"},  {190, "s"},     {191, "d"},   {192, "s"},
        {199, "s"},      {200, "s"},  {201, "d"},   {202, "d"},   {203, "d"},     {204, "f"},   {205, "f"},
        {310, "f"},      {311, "f"},  {312, "f"},   {313, "f"},   {314, "fsfsf"}, {381, "dd"},  {382, "s"},
        {391, "dd"},     {397, "dd"}, {398, "d"},   {410, "s"},   {415, "d"},     {416, "d"},   {417, "d"},
        {418, "d"},      {419, "d"},  {421, "ss"},  {422, "d"},   {423, "d"},     {424, "sd"},  {425, "d"},
        {426, "sd"},     {438, "d"},  {444, "d"},   {448, "d"},   {450, "d"},     {452, "d"},   {458, "d"},
        {459, "dddddd"}, {474, "d"},  {475, "d"},   {476, "d"},   {477, "d"},     {478, "ddd"}, {484, "d"},
        {488, "d"},      {489, "d"},  {497, "s"},   {498, "sd"},  {499, "s"},     {500, "s"},   {503, "dd"},
        {504, "dd"},     {505, "dd"}, {506, "ddd"}, {507, "ddd"}, {512, "d"},     {513, "d"},   {514, "d"},
        {515, "d"},      {563, "dd"}, {578, "s"},   {579, "fd"},  {580, "fd"},    {581, "fd"},  {582, "fd"},
    };
    const std::map<int, std::string> texts = DemoTexts();
    for (const auto& [n, text] : texts) {
        const std::string used = Conversions(text);
        const auto it = passed.find(n);
        const std::string allowed = it == passed.end() ? std::string() : it->second;
        EXPECT_EQ(allowed.compare(0, used.size(), used), 0)
            << "game text " << n << " \"" << text << "\" converts \"" << used << "\", its caller passes \""
            << allowed << "\"";
    }
}

} // namespace
