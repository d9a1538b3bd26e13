#include "game/story/Quests.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/persons/Person.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <utility>

CQuests g_Quests;

bool OpenHintDialogWithConversations(const std::wstring& name) {
    return g_Dialogs.OpenDialog(name, 0);
}
bool (*g_pfnOpenHintDialog)(const std::wstring& name) = OpenHintDialogWithConversations;

namespace {

constexpr const wchar_t* kQuestFileName = L"Quests.ini";
// A save holds no more quests or hints than this; more is a damaged section.
constexpr uint32_t kQuestSaveLimit = 100000;

std::wstring QuestFieldNoSpaces(const std::wstring& text, size_t from, size_t to) {
    std::wstring out;
    for (size_t i = from; i < to; ++i)
        if (text[i] != L' ') out += text[i];
    return out;
}

// A decimal integer after leading white space, as the C library reads it (0 when there is none).
int32_t QuestFieldInt(const std::wstring& field) {
    size_t i = 0;
    while (i < field.size() && std::iswspace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == L'-' || field[i] == L'+')) negative = field[i++] == L'-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i)
        value = std::min<int64_t>(value * 10 + (field[i] - L'0'), 0x7FFFFFFF);
    return static_cast<int32_t>(negative ? -value : value);
}

// The text between the first two double quotes of [from, to); false when there are not two.
bool QuestQuoted(const std::wstring& text, size_t from, size_t to, std::wstring& out) {
    const size_t open = text.find(L'"', from);
    if (open == std::wstring::npos || open >= to) return false;
    const size_t close = text.find(L'"', open + 1);
    if (close == std::wstring::npos || close >= to) return false;
    out = text.substr(open + 1, close - open - 1);
    return true;
}

struct SQuestSectionState {
    std::vector<SQuest> quests;
    std::vector<std::wstring> hints;
    int32_t orderCounter = 0;
};

SQuestSectionState ReadQuestSection(plat::BinaryReader& ar) {
    SQuestSectionState state;
    const int32_t version = ar.I32();
    if (version < 1 || version > CQuests::kSaveVersion) ar.Fail("quest section: unknown version");
    // The smallest record: version, id, state and two empty strings.
    const uint32_t count = ar.ReadCount(14, kQuestSaveLimit);
    state.quests.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SQuest q;
        const int32_t recordVersion = ar.I32();
        if (recordVersion < 1 || recordVersion > CQuests::kRecordVersion)
            ar.Fail("quest record: unknown version");
        q.id = ar.I32();
        q.state = ar.I32();
        q.title = ar.String();
        q.text = ar.String();
        if (recordVersion > 1) q.order = ar.I32();
        if (recordVersion > 2) q.reward = ar.I32();
        state.quests.push_back(std::move(q));
    }
    if (version > 1) state.orderCounter = ar.I32();
    if (version > 2) {
        uint32_t hintCount = ar.U16();
        if (hintCount == 0xFFFF) hintCount = ar.U32();
        hintCount = ar.Count(hintCount, 1, kQuestSaveLimit);
        state.hints.reserve(hintCount);
        for (uint32_t i = 0; i < hintCount; ++i)
            state.hints.push_back(ar.String());
    }
    return state;
}

} // namespace

// ---- the quest file ---------------------------------------------------------------------------------

bool CQuests::Load() {
    hints_.clear();
    quests_.clear();
    return LoadFile(kQuestFileName);
}

bool CQuests::LoadFile(const std::wstring& name) {
    const std::optional<std::wstring> joined = plat::fs::JoinInside(g_strAIDir, name);
    if (!joined) {
        LOG_ERROR(L"Quest file name leaves the story folder: " + name, E_FAIL);
        return false;
    }
    const std::wstring& path = *joined;
    std::wstring text;
    if (!DataFileExists(path) || !LoadTextFile(path, text)) return false;
    return ParseText(text);
}

bool CQuests::ParseText(const std::wstring& text) {
    const std::wstring inProgressMark =
        plat::ToUpper(QuestFieldNoSpaces(GameText(40), 0, GameText(40).size()));
    const std::wstring finishedMark = plat::ToUpper(QuestFieldNoSpaces(GameText(41), 0, GameText(41).size()));
    size_t pos = 0;
    for (;;) {
        size_t commas[4];
        size_t from = pos;
        for (size_t& c : commas) {
            c = text.find(L',', from);
            if (c == std::wstring::npos) return false;
            from = c + 1;
        }
        const int32_t id = QuestFieldInt(QuestFieldNoSpaces(text, pos, commas[0]));
        const int32_t reward = QuestFieldInt(QuestFieldNoSpaces(text, commas[0] + 1, commas[1]));
        const std::wstring mark = plat::ToUpper(QuestFieldNoSpaces(text, commas[1] + 1, commas[2]));
        int32_t state = kQuestNotStarted;
        if (!mark.empty() && mark == inProgressMark)
            state = kQuestInProgress;
        else if (!mark.empty() && mark == finishedMark)
            state = kQuestFinished;
        std::wstring title, description;
        if (!QuestQuoted(text, commas[2] + 1, commas[3], title)) return false;
        const size_t textStart = commas[3] + 1;
        const size_t lineEnd = text.find(L'\n', textStart);
        const size_t textEnd = lineEnd == std::wstring::npos ? text.size() : lineEnd;
        if (!QuestQuoted(text, textStart, textEnd, description)) return false;
        AddOrUpdate(id, reward, state, title, description);
        if (lineEnd == std::wstring::npos) return true;
        const size_t semicolon = text.find(L';', textStart);
        if (semicolon == std::wstring::npos) return true;
        pos = semicolon + 1;
        // Trailing white space after the last record is the end of the file, not a damaged record.
        if (text.find_first_not_of(L" \t\r\n", pos) == std::wstring::npos) return true;
    }
}

// ---- quests -------------------------------------------------------------------------------------------

SQuest* CQuests::FindMutable(int32_t id) {
    for (SQuest& q : quests_)
        if (q.id == id) return &q;
    return nullptr;
}

const SQuest* CQuests::Find(int32_t id) const {
    for (const SQuest& q : quests_)
        if (q.id == id) return &q;
    return nullptr;
}

void CQuests::AddOrUpdate(int32_t id, int32_t reward, int32_t state, const std::wstring& title,
                          const std::wstring& text) {
    if (SQuest* q = FindMutable(id)) {
        q->state = state;
        q->title = title;
        q->text = text;
        q->reward = reward;
        return;
    }
    SQuest q;
    q.id = id;
    q.state = state;
    q.title = title;
    q.text = text;
    q.reward = reward;
    quests_.push_back(std::move(q));
}

void CQuests::SetInProgress(int32_t id) {
    if (SQuest* q = FindMutable(id)) {
        q->state = kQuestInProgress;
        q->order = orderCounter_++;
        g_pGameShell->NotifyNewQuest();
    }
    Sort();
}

void CQuests::SetFinished(int32_t id) {
    if (SQuest* q = FindMutable(id)) {
        // The reward is paid when the quest becomes finished; finishing it again pays nothing more.
        const bool wasFinished = q->state == kQuestFinished;
        q->state = kQuestFinished;
        q->order = orderCounter_++;
        CPerson* hero = GetPlayerCharacter();
        if (hero && !wasFinished && q->reward != 0) {
            // A reward that fills the current level gains the level, as experience from a fight does.
            if (hero->AddExperience(q->reward)) {
                ++hero->levelUps;
                if (g_pfnStartPersonEffect) g_pfnStartPersonEffect(*hero, 31);
            }
        }
    }
    Sort();
}

// These compare: a script asks whether the quest is in that state, and the answer changes nothing.
int32_t CQuests::IsInProgress(int32_t id) const {
    const SQuest* q = Find(id);
    return q && q->state != kQuestNotStarted && q->state != kQuestFinished ? 1 : 0;
}

int32_t CQuests::IsFinished(int32_t id) const {
    const SQuest* q = Find(id);
    return q && q->state == kQuestFinished ? 1 : 0;
}

std::wstring CQuests::GetQuestText(int32_t id) const {
    const SQuest* q = Find(id);
    return q ? q->text : std::wstring();
}

void CQuests::Sort() {
    if (quests_.size() > 1) SortRange(0, static_cast<int>(quests_.size()) - 1);
}

// A partition sort by order stamp, highest first, with the middle element's stamp as pivot. The two parts
// of each partition are sorted independently, so an explicit stack gives the same order as sorting them
// one inside the other; taking the smaller part first keeps the stack at most log2(n) ranges deep,
// however the stamps lie.
void CQuests::SortRange(int left, int right) {
    std::vector<std::pair<int, int>> pending;
    pending.emplace_back(left, right);
    while (!pending.empty()) {
        const auto [lo, hi] = pending.back();
        pending.pop_back();
        const int32_t pivot = quests_[size_t(lo + (hi - lo) / 2)].order;
        int i = lo, j = hi;
        while (i <= j) {
            while (quests_[size_t(i)].order > pivot)
                ++i;
            while (quests_[size_t(j)].order < pivot)
                --j;
            if (i <= j) {
                std::swap(quests_[size_t(i)], quests_[size_t(j)]);
                ++i;
                --j;
            }
        }
        const bool leftPart = lo < j, rightPart = i < hi;
        // The larger part waits on the stack; the smaller one is taken next.
        if (leftPart && rightPart && j - lo < hi - i) {
            pending.emplace_back(i, hi);
            pending.emplace_back(lo, j);
        } else {
            if (leftPart) pending.emplace_back(lo, j);
            if (rightPart) pending.emplace_back(i, hi);
        }
    }
}

// ---- hints --------------------------------------------------------------------------------------------

void CQuests::ShowHint(const std::wstring& name, int32_t onceMode) {
    if (onceMode) {
        if (g_GlobalFlags.GetInt(name, name) != 0) return;
        g_GlobalFlags.SetInt(name, name, 1);
    } else if (std::find(hints_.begin(), hints_.end(), name) != hints_.end()) {
        return;
    }
    hints_.push_back(name);
}

void CQuests::ShowNextHint() {
    if (hints_.empty() || GetGameState() != GS_WORLD || g_pGameShell->AnyGameWindowOpen() ||
        !g_pfnOpenHintDialog)
        return;
    const std::wstring name = hints_.front();
    hints_.erase(hints_.begin());
    // A dialog that cannot be opened is reported by the conversations and dropped here all the same.
    g_pfnOpenHintDialog(name);
}

void CQuests::UpdateHintFlag() {
    g_pGameShell->SetHintsFlag(!hints_.empty());
}

// ---- save section 14 ----------------------------------------------------------------------------------

void CQuests::Write(plat::BinaryWriter& ar) const {
    ar.I32(kSaveVersion);
    ar.I32(static_cast<int32_t>(quests_.size()));
    for (const SQuest& q : quests_) {
        ar.I32(kRecordVersion);
        ar.I32(q.id);
        ar.I32(q.state);
        ar.String(q.title);
        ar.String(q.text);
        ar.I32(q.order);
        ar.I32(q.reward);
    }
    ar.I32(orderCounter_);
    if (hints_.size() < 0xFFFF) {
        ar.U16(static_cast<uint16_t>(hints_.size()));
    } else {
        ar.U16(0xFFFF);
        ar.U32(static_cast<uint32_t>(hints_.size()));
    }
    for (const std::wstring& h : hints_)
        ar.String(h);
}

void CQuests::Read(plat::BinaryReader& ar) {
    SQuestSectionState state = ReadQuestSection(ar);
    Adopt(std::move(state.quests), std::move(state.hints), state.orderCounter);
}

void CQuests::Clear() {
    hints_.clear();
    quests_.clear();
    orderCounter_ = 0;
}

namespace {

// Section 14 through the save game: read into a staged copy, made live only when the whole load succeeds.
class CQuestSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_Quests.Write(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override { staged_ = ReadQuestSection(ar); }
    void Commit() override {
        if (staged_)
            g_Quests.Adopt(std::move(staged_->quests), std::move(staged_->hints), staged_->orderCounter);
        staged_.reset();
    }
    void Discard() override { staged_.reset(); }

private:
    std::optional<SQuestSectionState> staged_;
};
CQuestSaveSection g_QuestSaveSection;

} // namespace

void QueueGameHint(const std::wstring& name) {
    // Of the hints the game queues by itself, these come back each time their cause does.
    static const wchar_t* const kRepeatingHints[] = {L"_hint_reward", L"_hint_equip", L"_hint_newjob",
                                                     L"_hint_newmagejob", L"_hint_lowfoodcamp"};
    const bool repeats = std::any_of(std::begin(kRepeatingHints), std::end(kRepeatingHints),
                                     [&](const wchar_t* h) { return name == h; });
    g_Quests.ShowHint(name, repeats ? 0 : 1);
}

void InitQuests() {
    RegisterSaveSection(kSaveSectionQuests, &g_QuestSaveSection);
    g_pfnShowClockHint = QueueGameHint;
}

void CQuests::Adopt(std::vector<SQuest> quests, std::vector<std::wstring> hints, int32_t orderCounter) {
    quests_ = std::move(quests);
    hints_ = std::move(hints);
    orderCounter_ = orderCounter;
}

// ---- script functions ---------------------------------------------------------------------------------

void ScriptQuestInProgress(int32_t thread) {
    g_Quests.SetInProgress(g_ScriptVM.GetParamInt(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptQuestFinished(int32_t thread) {
    g_Quests.SetFinished(g_ScriptVM.GetParamInt(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptIsQuestInProgress(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_Quests.IsInProgress(g_ScriptVM.GetParamInt(thread, 0)));
}

void ScriptIsQuestFinished(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_Quests.IsFinished(g_ScriptVM.GetParamInt(thread, 0)));
}

void ScriptShowHint(int32_t thread) {
    g_Quests.ShowHint(g_ScriptVM.GetParamString(thread, 0), 1);
    g_ScriptVM.ReturnVoid(thread);
}
