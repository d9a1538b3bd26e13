// The conversation manager. It runs at most one dialog script at a time: a ".dlg" file of the story
// folder compiled at run time, whose function "StartDialog" is started with the ids of the two persons
// who talk. Requests that arrive while a dialog runs wait in a queue. The speakers turn toward each other
// at the start and back to their old facing at the end; the script's text and choice calls go to the
// dialog window. Dialog scripts are the game's general story scripts too: scene entry, the end of a
// battle, timed events and hints run a ".dlg" script through here. It also holds the intro subtitles.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CPerson;
namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

struct SSubtitle {
    std::wstring text;
    float start = 0.0f;
    float end = 0.0f;
};

struct SDialogRequest {
    int32_t person1 = -1;
    int32_t person2 = -1;
    std::wstring name;
};

// The script-host event the dialog window's waits use.
inline constexpr int32_t kDialogEventId = 1000;
// The version written in the conversation manager's save section. Version 1 holds only the version;
// version 2 adds the running conversation (see Write).
inline constexpr int32_t kDialogSectionVersion = 2;
// The most waiting persons a save section may list.
inline constexpr int32_t kMaxSavedWaitingPersons = 1024;

// What the conversation manager needs of modules that stand above or beside it. Each is set by its
// owner at start-up and may be null (the step is then skipped).
struct SDialogHooks {
    // The journal: a conversation starts, a line is shown, a choice among several is taken, the
    // conversation ended (its speech prefix is emptied), and whether the conversation is recorded (the
    // speaker's name is shown in front of the lines only then).
    void (*beginRecord)(const std::wstring& name, int32_t speakerA, int32_t speakerB) = nullptr;
    void (*addText)(int32_t speaker, const std::wstring& text) = nullptr;
    void (*addChoice)(const std::wstring& text, int32_t tag) = nullptr;
    void (*clearSpeechPrefix)() = nullptr;
    bool (*isRecording)() = nullptr;
};
extern SDialogHooks g_DialogHooks;

// The running conversation as a save game keeps it.
struct SDialogSaved {
    int32_t dialogThread = -1;
    uint8_t releaseFlag = 0;
    int32_t speaker1 = -1, speaker2 = -1;
    int32_t thirdPerson = -1;
    std::vector<int32_t> waitingPersons;
    int32_t savedAnim1 = 0, savedAnim2 = 0;
    SVec3 savedOrientation1{0.0f, 0.0f, 0.0f}, savedOrientation2{0.0f, 0.0f, 0.0f};
    uint8_t heroPaused = 0;
    uint8_t windowWaiting = 0; // the dialog window held the thread for an answer
};

class CDialogs {
public:
    CDialogs() = default;
    virtual ~CDialogs() = default;

    // Start-up and shut-down: the dialog event.
    void Init();
    void Shutdown();

    // Once a frame (world frame outside battles, world-map frame): compiles and starts the pending
    // script, replays the queue, turns the speakers, unloads a finished dialog thread.
    void Update();

    // Runs or queues a dialog script without speakers; false when the script cannot be read. `quiet`
    // suppresses the message for a missing file. (Named `mode` by some callers: nonzero is quiet.)
    bool OpenDialog(const std::wstring& name, int32_t quiet);
    // The end of a battle: the script "_ab_" + scene name, silent when the scene has none.
    bool OpenAfterBattleDialog(const std::wstring& sceneName) { return OpenDialog(L"_ab_" + sceneName, 1); }
    // Runs or queues a conversation between two persons (-1 for none).
    void DoDialog(int32_t person1, int32_t person2, const std::wstring& name);
    void DoDialog(CPerson* first, CPerson* second, const std::wstring& name);
    // A conversation that holds a third person's script until it ends; never queued.
    void DoDialogAsync(int32_t person1, int32_t person2, const std::wstring& name, int32_t person3);
    // Unloads the dialog thread when the script has ended (or always, with force).
    void ReleaseScript(bool force);
    // Empties the request queue and unloads the running dialog thread (a click on a person does this
    // before it starts that person's conversation). What the cut conversation held is let go: its
    // window and wait, the player's control it froze, its speakers and the scripts waiting for its end.
    void ClearRequests();
    // A new game or a load replaced every script thread: the kept thread index and the pending work
    // belong to the old game and are dropped, never used to unload another script's thread.
    void ResetForNewGame();

    // ---- the script-facing operations ----
    void DialogStart(int32_t thread);
    void DialogEnd();
    void DialogClear();
    void DialogText(int32_t speaker, const std::wstring& text, int32_t lineValue);
    void DialogChoice(int32_t speaker, int32_t value, const std::wstring& text, int32_t lineValue);
    void FillCompanyAsChoices();
    void WaitForChoice();
    void WaitForKey();
    int32_t GetChoice() const;
    void WaitForDialogEnd(int32_t person);
    void ReleaseWaitingPersons();

    // True while the dialog window is shown.
    static bool IsDialogVisible();
    // A dialog script runs (and has not ended) or waits to be compiled.
    bool IsRunning() const { return (dialogThread >= 0 && !releaseFlag) || !pendingScript.empty(); }
    // True while dialogThread names the very thread the manager started or adopted.
    bool OwnsDialogThread() const;

    // "<name>.dlg" of the story folder with the imports header in front. False when the name is not a
    // plain file name of that folder, or the file is missing or unreadable.
    static bool LoadDialogScript(const std::wstring& name, std::wstring& text);
    bool PrepareDialogScript(const std::wstring& name, int32_t p1, int32_t p2, const std::wstring& failText);
    // The file name a dialog name stands for ("x" -> "x.dlg"), or empty when the name would leave the
    // story folder (separators, "..", drive letters, control characters) or is empty.
    static std::wstring DialogFileName(const std::wstring& name);
    static bool CanTurnSpeaker(const CPerson* person);
    // Developer aids: the ".dlg" files of the story folder (lower case; their number), and a report with
    // one line "Invalid dialog <file>" for each that does not compile (empty when all do).
    static int32_t ListDialogScripts(std::vector<std::wstring>& names);
    static std::wstring CheckAllDialogs();

    // Save section 7. The dialog script's thread itself is saved with the script machine; this section
    // keeps which thread it is and who talks, so that a game saved while a conversation waits loads
    // into a conversation the player can end. Read stages what it reads (throws plat::ReadError on
    // damage); Commit makes it live after the whole load succeeded, Discard drops it.
    void Write(plat::BinaryWriter& ar);
    void Read(plat::BinaryReader& ar, int32_t fileVersion);
    void Commit();
    void Discard();
    // Registers section 7 with the save game (start-up).
    static void RegisterSaveSection();

    // Reads "start,end,text" lines; a last line without a line break is not read.
    static bool LoadSubtitles(const std::wstring& path);
    // The first subtitle with start <= t < end, else an empty text.
    static std::wstring SubtitleAt(float seconds);
    static const std::vector<SSubtitle>& Subtitles();

    // ---- state, public for the save game, the trade screen and tests ----
    int32_t dialogThread = -1;
    // The machine's load count of the slot when it became the dialog thread: a slot that was unloaded
    // and loaded again (a new game, a load, another script) no longer matches and is never touched.
    uint32_t dialogGeneration = 0;
    // Set by a load: the saved dialog thread is taken over at the next update, once the machine holds it.
    bool adoptSavedThread = false;
    uint8_t trading = 0;
    std::deque<SDialogRequest> requests;
    std::wstring pendingScript;
    uint8_t releaseFlag = 0;
    int32_t eventId = kDialogEventId;
    int32_t speaker1 = -1, speaker2 = -1;
    int32_t thirdPerson = -1;
    int32_t savedAnim1 = 0, savedAnim2 = 0;
    // Persons whose scripts wait for the end of the conversation (PersonWaitForDialogEnd); all of them
    // go on when it ends.
    std::vector<int32_t> waitingPersons;
    SVec3 savedOrientation2{0.0f, 0.0f, 0.0f}, savedOrientation1{0.0f, 0.0f, 0.0f};
    uint8_t turned1 = 1, turned2 = 1;
    CPerson* returning1 = nullptr;
    CPerson* returning2 = nullptr;
    SVec3 returnTarget1{0.0f, 0.0f, 0.0f}, returnTarget2{0.0f, 0.0f, 0.0f};
    // Chained DoDialog requests: the first dialog of a chain keeps the saved animations.
    int32_t chainedRequests = 0;
    // Set while the player's control is frozen by a conversation (so only that conversation releases it).
    bool heroPausedByDialog = false;
    // What Read staged; applied by Commit.
    SDialogSaved staged;
    bool hasStaged = false;
};

extern CDialogs g_Dialogs;
// The journal tag of the next line or choice: -1 for plain lines, the script's value for the "I" forms.
extern int32_t g_DialogLineValue;
