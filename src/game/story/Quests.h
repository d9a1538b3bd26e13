// The quests of the game and the queue of hint dialogs.
//
// A new game reads the quests from "Quests.ini" of the story folder; scripts move a quest from not
// started (0) to in progress (1) and finished (255), and the quest window lists them, the most recently
// changed first. Hints are short dialog scripts ("_hint_..."), queued by scripts and by game events and
// run one at a time, when the world is idle, through the conversations. Both go into the save game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

inline constexpr int32_t kQuestNotStarted = 0;
inline constexpr int32_t kQuestInProgress = 1;
inline constexpr int32_t kQuestFinished = 255;

struct SQuest {
    int32_t id = 0;
    int32_t state = kQuestNotStarted;
    std::wstring title;
    std::wstring text;
    int32_t order = 0;  // stamp of the last state change by SetInProgress/SetFinished, 0 until then
    int32_t reward = 0; // experience given to the hero when the quest is finished

    bool operator==(const SQuest&) const = default;
};

class CQuests {
public:
    static constexpr int32_t kSaveVersion = 3;
    static constexpr int32_t kRecordVersion = 3;

    // New game: empties the hint queue and the quest list, then reads "Quests.ini".
    bool Load();
    // Reads "..\data\AI\" + name and adds its quests. False when the file is missing (nothing added) or
    // damaged (the records before the damage stay).
    bool LoadFile(const std::wstring& name);
    // Parses the text of a quest file (LoadFile's work, for tools and tests). False at the first record
    // that lacks a field; the records before it stay.
    bool ParseText(const std::wstring& text);

    void AddOrUpdate(int32_t id, int32_t reward, int32_t state, const std::wstring& title,
                     const std::wstring& text);
    void SetInProgress(int32_t id);
    void SetFinished(int32_t id);
    // 1 when the quest is in progress (finished) now, else 0.
    int32_t IsInProgress(int32_t id) const;
    int32_t IsFinished(int32_t id) const;
    // The text of the quest, empty when there is none with that id.
    std::wstring GetQuestText(int32_t id) const;
    const SQuest* Find(int32_t id) const;
    // By order stamp, highest first.
    void Sort();

    // Queues a hint dialog. once: only the first time in a game (a global flag remembers it); otherwise
    // only when it is not waiting already.
    void ShowHint(const std::wstring& name, int32_t onceMode);
    // Runs the first waiting hint when the world is idle (world state, no game window open).
    void ShowNextHint();
    // Each world frame: lights the HUD's hint indicator while hints wait.
    void UpdateHintFlag();

    // Save section 14. Write always writes the current version; Read replaces quests, order counter and
    // hint queue and throws plat::ReadError on a damaged section (this object is then unchanged).
    void Write(plat::BinaryWriter& ar) const;
    void Read(plat::BinaryReader& ar);

    // Replaces quests, hint queue and order counter (a load).
    void Adopt(std::vector<SQuest> quests, std::vector<std::wstring> hints, int32_t orderCounter);
    // Start-up state: no quests, no hints, counter 0.
    void Clear();

    const std::vector<SQuest>& Quests() const { return quests_; }
    const std::vector<std::wstring>& HintQueue() const { return hints_; }
    int32_t OrderCounter() const { return orderCounter_; }

private:
    SQuest* FindMutable(int32_t id);
    void SortRange(int left, int right);

    std::vector<std::wstring> hints_;
    std::vector<SQuest> quests_;
    int32_t orderCounter_ = 0;
};

extern CQuests g_Quests;
// Opens a hint dialog: the conversations' OpenDialog, not quiet (tests put their own here; null leaves
// the hints waiting in the queue).
extern bool (*g_pfnOpenHintDialog)(const std::wstring& name);

// Start-up: registers section 14 with the save game and lets the game clock queue its hints.
void InitQuests();
// Queues one of the hints the game raises by itself, once or again as its table says.
void QueueGameHint(const std::wstring& name);

// The script functions of the quests.
void ScriptQuestInProgress(int32_t thread);
void ScriptQuestFinished(int32_t thread);
void ScriptIsQuestInProgress(int32_t thread);
void ScriptIsQuestFinished(int32_t thread);
void ScriptShowHint(int32_t thread);
