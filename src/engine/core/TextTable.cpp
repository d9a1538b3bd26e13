#include "engine/core/TextTable.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 10 pages would be a fault of its own when it is built, before main.
const auto g_GameTextsStore = std::make_unique<std::array<std::array<std::wstring, kGameTextCount>, 2>>();
} // namespace
std::array<std::array<std::wstring, kGameTextCount>, 2>& g_GameTexts = *g_GameTextsStore;
std::array<uint32_t, kTextColorCount> g_TextColors{};
std::array<uint16_t, kTextColorCount> g_TextColorCodes{};
std::wstring g_FontFile;
std::wstring g_FontFace;

namespace {

// Whether table 0 came from a file, and which missing texts have been logged since: a window asks for
// its texts every frame, so each missing number is logged once, not once a frame.
std::atomic<bool> g_TextTableLoaded{false};
std::array<std::atomic<bool>, kGameTextCount> g_MissingTextLogged{};

// An entry the table file leaves empty, or the "[N]" a data tool writes where it has no text, is missing.
bool IsMissingText(const std::wstring& text, int index) {
    if (text.empty()) return true;
    return text.size() <= 5 && text.front() == L'[' && text == L"[" + std::to_wstring(index) + L"]";
}

constexpr uint32_t kDefaultColors[5] = {0xFFBCA93Du, 0xFFDDDD88u, 0xFFFFFF22u, 0xFFFF2222u, 0xFFFF2222u};

// How many bytes the file that OpenDataFile gave holds: the whole loose file, or the archive entry it
// is positioned at (an entry handle would otherwise read on into the next entries).
uint64_t DataFileBytes(const std::wstring& fullPath, const CDataFile& file) {
    const uint64_t length = file.Length(), position = file.Position();
    const uint64_t rest = length > position ? length - position : 0;
    if (plat::fs::IsFile(fullPath)) return rest;
    const std::wstring name = fullPath.substr(std::min(g_DataRoot.size(), fullPath.size()));
    for (const GMegaFile* archive : {&g_PatchArchive, &g_DataArchive}) {
        const int index = archive->FindEntry(name);
        if (index >= 0 && static_cast<size_t>(index) < archive->Sizes().size())
            return std::min<uint64_t>(rest, archive->Sizes()[static_cast<size_t>(index)]);
    }
    return rest;
}

} // namespace

void SerializeTextTable(plat::BinaryReader& ar, bool secondTable) {
    int32_t version = ar.I32();
    if (version > kTextTableVersion) version = kTextTableVersion;

    std::array<uint32_t, kTextColorCount> colors = g_TextColors;
    if (version < 3) {
        std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), colors.begin());
    } else {
        for (int i = 0; i < 5; ++i)
            colors[i] = ar.U32();
    }
    if (version >= 4) {
        colors[5] = ar.U32();
        // Colours 6 to 8 were written as floats; their bits are the colour (often a NaN pattern), so they
        // are copied as raw 32 bits and never pass through a float.
        for (int i = 6; i < 9; ++i)
            colors[i] = ar.U32();
    }
    std::wstring fontFile = version >= 5 ? ar.String() : std::wstring(L"caligula");
    std::wstring fontFace = version >= 6 ? ar.String() : g_FontFace;

    const int32_t count = ar.I32();
    std::array<std::wstring, kGameTextCount> texts;
    // Only 650 entries exist: a file that claims more keeps the first 650 and the rest is not read.
    const int32_t stored = std::clamp<int32_t>(count, 0, kGameTextCount);
    for (int32_t i = 0; i < stored; ++i)
        texts[static_cast<size_t>(i)] = ar.String();

    // Everything was read: only now does the file replace what the game holds.
    g_GameTexts[secondTable ? 1 : 0] = std::move(texts);
    g_TextColors = colors;
    for (int i = 0; i < kTextColorCount; ++i)
        g_TextColorCodes[i] = ColorTo12Bit(g_TextColors[i]);
    g_FontFile = std::move(fontFile);
    g_FontFace = std::move(fontFace);
    if (!secondTable) {
        for (std::atomic<bool>& logged : g_MissingTextLogged)
            logged.store(false, std::memory_order_relaxed);
        g_TextTableLoaded.store(true, std::memory_order_release);
    }
}

void SerializeTextTable(plat::BinaryWriter& ar, bool secondTable) {
    ar.I32(kTextTableVersion);
    for (uint32_t color : g_TextColors)
        ar.U32(color);
    ar.String(g_FontFile);
    ar.String(g_FontFace);
    ar.I32(kGameTextCount);
    for (const std::wstring& text : g_GameTexts[secondTable ? 1 : 0])
        ar.String(text);
}

bool LoadTextTable(const std::wstring& fullPath, bool secondTable) {
    std::unique_ptr<CDataFile> file = OpenDataFile(fullPath, false);
    if (!file) return true; // OpenDataFile has logged it; the game goes on with what it has
    std::vector<uint8_t> bytes(DataFileBytes(fullPath, *file));
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    CloseDataFile(&file);
    try {
        plat::BinaryReader reader(bytes);
        SerializeTextTable(reader, secondTable);
    } catch (const plat::ReadError&) {
        LOG_ERROR(L"The text table " + fullPath + L" is damaged and was not read", E_FAIL);
        return false;
    }
    return true;
}

bool SaveTextTable(const std::wstring& fullPath, bool secondTable) {
    plat::BinaryWriter writer;
    SerializeTextTable(writer, secondTable);
    return plat::fs::WriteFileAtomic(fullPath, writer.Buffer().data(), writer.Size());
}

std::wstring GameText(int index) {
    if (index < 0 || index >= kGameTextCount) return {};
    const std::wstring& text = g_GameTexts[0][static_cast<size_t>(index)];
    if (IsMissingText(text, index) && g_TextTableLoaded.load(std::memory_order_acquire) &&
        !g_MissingTextLogged[static_cast<size_t>(index)].exchange(true, std::memory_order_relaxed))
        LOG_RED(L"Game text " + std::to_wstring(index) + L" is missing from all_texts.texts");
    return text;
}

uint16_t ColorTo12Bit(uint32_t color) {
    return static_cast<uint16_t>(((color >> 20) & 0xF) << 8 | ((color >> 12) & 0xF) << 4 |
                                 ((color >> 4) & 0xF));
}

std::wstring TakeFirstLine(std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && plat::IsSpace(text[i]))
        ++i;
    std::wstring line;
    bool inComment = false;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            inComment = false;
            std::wstring collected = plat::TrimRight(line);
            if (!collected.empty()) {
                text = plat::TrimLeft(std::wstring_view(text).substr(i));
                return collected;
            }
            // An empty, blank or comment-only line is passed over.
            line.clear();
            continue;
        }
        if (inComment) continue;
        if (c == L';') {
            inComment = true;
            continue;
        }
        line += c;
    }
    text.clear();
    return plat::TrimRight(line);
}

namespace {
bool IsTokenChar(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'"' ||
           c == L'-' || c == L'.' || c == L'_' || c == L'{' || c == L'}';
}
} // namespace

std::wstring TakeToken(std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && plat::IsSpace(text[i]))
        ++i;
    while (i < text.size() && !IsTokenChar(text[i]))
        ++i;
    const size_t start = i;
    while (i < text.size() && IsTokenChar(text[i]))
        ++i;
    std::wstring token = text.substr(start, i - start);
    // The separators before the token, the token and the one character after it are consumed.
    if (i >= text.size())
        text.clear();
    else
        text.erase(0, i + 1);
    return token;
}

void StripComment(std::wstring& text) {
    const size_t pos = text.find(L';');
    if (pos != std::wstring::npos) text.resize(pos);
}
