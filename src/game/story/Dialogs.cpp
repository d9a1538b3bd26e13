/*
 * Runs at most one dialog script thread at a time and queues the requests that arrive meanwhile.
 * OpenDialog, DoDialog and DoDialogAsync read a ".dlg" file into pendingScript. Update then
 * compiles it, pushes the two speaker ids and calls StartDialog, or it starts the next queued
 * request once nothing runs. The script calls DialogStart to record its thread and show the
 * window. DialogEnd sets releaseFlag, so the next Update unloads the thread and turns the speakers
 * back to their saved facing. A generation number stops the manager from touching a slot that
 * another script has reloaded. The save section stages what Read gets; Commit applies it, and
 * Update adopts the saved thread.
 */
#include "game/story/Dialogs.h"

#include "engine/core/Audio.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Utils.h"
#include "engine/script/ScriptHost.h"
#include "engine/script/ScriptStream.h"
#include "game/core/Globals.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>

CDialogs g_Dialogs;
int32_t g_DialogLineValue = -1;
SDialogHooks g_DialogHooks;

namespace {

// File-local store for LoadSubtitles; each load empties it first.
std::vector<SSubtitle> g_Subtitles;

void DialogsReport(const std::wstring& message) {
    g_Html.Error(message, S_OK, "Dialogs", __LINE__);
}

// Takes null, so a FindPersonById result can be passed straight in.
void DialogsUnblockPersonScript(CPerson* person) {
    if (person) person->UnblockScript();
}

float DialogsTurnSpeed(const CPerson* person) {
    const SPersonDef* def = person->GetTemplate();
    // Falls back to a fixed speed when the person has no template.
    return def ? def->turnSpeed : 25.0f;
}

// Turns the person toward a point at three times its turn speed; true once it faces the point.
bool DialogsTurnToward(CPerson* person, const SVec3& target) {
    return person->transform.TurnTowardFast(target.x, target.y, target.z, DialogsTurnSpeed(person)) != 0;
}

void DialogsSetAnimation(CPerson* person, int32_t type) {
    // Sets the animation only when it differs, so calling this every frame while turning does not
    // restart it.
    if (person->animSet.currentType != type) person->animSet.SetAnimation(type, false);
}

SVec3 DialogsSaveOrientation(const CPerson* person) {
    // Pitch, yaw and roll go into x, y and z; DialogsReturnTarget reads them back in that order.
    return {person->transform.pitch, person->transform.yaw, person->transform.roll};
}

SVec3 DialogsReturnTarget(const CPerson* person, const SVec3& orientation) {
    // The saved yaw and pitch (y, x) and roll (z) build a rotation; OffsetPoint applies it from
    // the person's current position to give the point the person turns back toward.
    const SMatrix rotation = MatrixRotationYawPitchRoll(orientation.y, orientation.x, orientation.z);
    SVec3 out;
    const SVec3& p = person->transform.position;
    OffsetPoint(out, p.x, p.y, p.z, &rotation);
    return out;
}

bool DialogsIsThreadLoaded(int32_t thread) {
    // The index is checked against the thread count before Thread() is called, so -1 or a
    // too-large index gives false.
    return thread >= 0 && thread < script::kThreadCount && g_ScriptVM.Vm().Thread(thread).loaded;
}

uint32_t DialogsThreadGeneration(int32_t thread) {
    // An unloaded slot gives generation 0.
    return DialogsIsThreadLoaded(thread) ? g_ScriptVM.Vm().Thread(thread).generation : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Names and files

std::wstring CDialogs::DialogFileName(const std::wstring& name) {
    // Dot names are refused because they would name a folder rather than a file.
    if (name.empty() || name == L"." || name == L"..") return {};
    for (wchar_t c : name)
        if (c == L'\\' || c == L'/' || c == L':' || c < 0x20) return {};
    std::wstring file = name;
    const bool hasEnding =
        file.size() >= 4 && plat::EqualsNoCase(std::wstring_view(file).substr(file.size() - 4), L".dlg");
    if (!hasEnding) file += L".dlg";
    return file;
}

bool CDialogs::LoadDialogScript(const std::wstring& name, std::wstring& text) {
    const std::wstring file = DialogFileName(name);
    if (file.empty()) return false;
    // An empty result from JoinInside fails like a missing file.
    const auto path = plat::fs::JoinInside(g_strAIDir, file);
    if (!path || !DataFileExists(*path)) return false;
    std::wstring body;
    if (!LoadTextFile(*path, body)) return false;
    // Tabs become spaces before the imports header goes in front, so the compiler sees the
    // header's declarations ahead of the script.
    std::replace(body.begin(), body.end(), L'\t', L' ');
    text = GetScriptImportsHeader() + body;
    return true;
}

int32_t CDialogs::ListDialogScripts(std::vector<std::wstring>& names) {
    ListDataFiles(g_strAIDir, L".dlg", names);
    return int32_t(names.size());
}

std::wstring CDialogs::CheckAllDialogs() {
    std::vector<std::wstring> names;
    ListDialogScripts(names);
    std::wstring report;
    for (const std::wstring& name : names) {
        // Compiled to an image only: no thread slot is taken, so no running script is disturbed.
        std::wstring text;
        CScriptStream image;
        // Short-circuit: a file that cannot be read is reported as invalid without being compiled.
        if (!LoadDialogScript(name, text) || !g_ScriptVM.CompileString(text, &image, 4096))
            report += L"Invalid dialog " + name + L"\n";
    }
    return report;
}

bool CDialogs::CanTurnSpeaker(const CPerson* person) {
    if (!person) return false;
    // These listed object ids never turn; every other person turns unless stats.flagA is set.
    switch (person->objectId) {
    case 0:
    case 94:
    case 96:
    case 142:
    case 241:
        return false;
    default:
        break;
    }
    return !person->stats.flagA;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

bool CDialogs::OwnsDialogThread() const {
    // While a loaded save's thread still waits for adoption this is false, so nothing unloads a
    // slot before it is known to be the dialog's.
    return dialogThread >= 0 && !adoptSavedThread && DialogsIsThreadLoaded(dialogThread) &&
           DialogsThreadGeneration(dialogThread) == dialogGeneration;
}

void CDialogs::Init() {
    // Sets the dialog event with 0 before any window wait uses it.
    g_ScriptVM.SetEvent(eventId, 0);
    RegisterSaveSection();
    // The game clock's timed events run their scripts through here.
    g_pfnOpenTimedDialog = [](const std::wstring& name) { g_Dialogs.OpenDialog(name, 0); };
}

void CDialogs::Shutdown() {
    g_ScriptVM.DeleteEvent(eventId);
    g_pfnOpenTimedDialog = nullptr;
}

void CDialogs::ResetForNewGame() {
    // The host's threads were replaced: the index names nothing of ours any more.
    dialogThread = -1;
    dialogGeneration = 0;
    adoptSavedThread = false;
    requests.clear();
    pendingScript.clear();
    releaseFlag = 0;
    speaker1 = speaker2 = -1;
    thirdPerson = -1;
    waitingPersons.clear();
    // Set to 1 so Update's facing step does nothing until a new conversation clears them.
    turned1 = turned2 = 1;
    returning1 = returning2 = nullptr;
    chainedRequests = 0;
    trading = 0;
    heroPausedByDialog = false;
    g_DialogLineValue = -1;
    g_DialogMenu.Clear();
    g_DialogMenu.Show(false);
}

void CDialogs::ClearRequests() {
    requests.clear();
    // Taken before dialogThread is reset: the cleanup below runs only when a dialog thread was
    // recorded.
    const bool wasRunning = dialogThread >= 0;
    // A stale index that the manager does not own is only forgotten, never unloaded.
    if (OwnsDialogThread()) g_ScriptVM.UnloadThread(dialogThread);
    dialogThread = -1;
    adoptSavedThread = false;
    releaseFlag = 0;
    if (!wasRunning) return;
    if (g_DialogMenu.IsVisible()) {
        g_DialogMenu.Clear();
        g_DialogMenu.Show(false);
    }
    if (heroPausedByDialog) {
        CPersons::HeroUnpause();
        heroPausedByDialog = false;
    }
    // Ids that find no person are skipped.
    for (int32_t id : {speaker1, speaker2})
        if (CPerson* p = FindPersonById(id)) p->ai.held = 0;
    ReleaseWaitingPersons();
}

void CDialogs::ReleaseWaitingPersons() {
    // The list is moved out and emptied first, so a signal or unblock that adds a new waiter
    // leaves it in the member rather than in the list being walked.
    const std::vector<int32_t> waiting = std::move(waitingPersons);
    waitingPersons.clear();
    for (int32_t id : waiting) {
        // Each waiting person's id is also its event, so the signal and the unblock together free
        // its script.
        g_ScriptVM.SignalEvent(id);
        DialogsUnblockPersonScript(FindPersonById(id));
    }
}

// ---------------------------------------------------------------------------------------------------
// Starting dialogs

bool CDialogs::OpenDialog(const std::wstring& name, int32_t quiet) {
    // Speakers still turning back from an earlier conversation are let go where they stand.
    returning1 = returning2 = nullptr;
    if (dialogThread >= 0) {
        // Queued with no speakers, and true is returned before the file is read; a bad name is
        // reported only when the request is replayed.
        requests.push_back({-1, -1, name});
        return true;
    }
    // Cleared first so that a failed read leaves nothing pending.
    pendingScript.clear();
    std::wstring text;
    if (!LoadDialogScript(name, text)) {
        if (!quiet) DialogsReport(L"Unable open [" + name + L"] dialog.");
        return false;
    }
    pendingScript = std::move(text);
    releaseFlag = 0;
    // Update will push -1, -1 to StartDialog, and without speakers no turning happens.
    speaker1 = speaker2 = -1;
    return true;
}

void CDialogs::DoDialog(CPerson* first, CPerson* second, const std::wstring& name) {
    DoDialog(first ? first->objectId : -1, second ? second->objectId : -1, name);
}

void CDialogs::DoDialog(int32_t p1, int32_t p2, const std::wstring& name) {
    // Cleared so that Update turns the speakers toward each other.
    turned1 = turned2 = 0;
    trading = 0;
    // A conversation missing either speaker goes through OpenDialog, which may queue it with -1
    // speakers.
    if (p1 == -1 || p2 == -1) {
        releaseFlag = 0;
        OpenDialog(name, 0);
        return;
    }
    if (dialogThread >= 0) {
        // Counted so that the queued conversation, when it starts, keeps the animations saved by
        // the current one.
        ++chainedRequests;
        requests.push_back({p1, p2, name});
        return;
    }
    if (!PrepareDialogScript(name, p1, p2, L"Unable open [" + name + L"] dialog.")) return;
    CPerson* a = FindPersonById(p1);
    CPerson* b = FindPersonById(p2);
    if (!a || !b) {
        DialogsReport(L"Invalid id parameters in dodialog");
        return;
    }
    a->ai.held = 1;
    b->ai.held = 1;
    a->ai.dialogFlag = true;
    b->ai.dialogFlag = true;
    // The speakers of a chained conversation stand from the one before, so reading currentType now
    // would save the standing animation instead of their own.
    if (chainedRequests != 0) {
        chainedRequests = 0;
    } else {
        savedAnim1 = a->animSet.currentType;
        savedAnim2 = b->animSet.currentType;
    }
    DialogsSetAnimation(a, kAnimStand);
    // Only the first speaker always stands; the second stands only when it is allowed to turn.
    if (CanTurnSpeaker(b)) DialogsSetAnimation(b, kAnimStand);
    // A person still turning back from the last conversation stops turning and keeps its earlier
    // saved facing, because its current facing is halfway through a turn.
    if (a == returning1)
        returning1 = nullptr;
    else
        savedOrientation1 = DialogsSaveOrientation(a);
    if (b == returning2)
        returning2 = nullptr;
    else
        savedOrientation2 = DialogsSaveOrientation(b);
}

// Reads the dialog script to start next and makes p1 and p2 its speakers; false (reported with
// `failText`) when the script cannot be read.
bool CDialogs::PrepareDialogScript(const std::wstring& name, int32_t p1, int32_t p2,
                                   const std::wstring& failText) {
    pendingScript.clear();
    std::wstring text;
    if (!LoadDialogScript(name, text)) {
        DialogsReport(failText);
        return false;
    }
    // The journal hook runs after a successful read, before the script is stored.
    if (g_DialogHooks.beginRecord) g_DialogHooks.beginRecord(name, p1, p2);
    pendingScript = std::move(text);
    releaseFlag = 0;
    speaker1 = p1;
    speaker2 = p2;
    return true;
}

void CDialogs::DoDialogAsync(int32_t p1, int32_t p2, const std::wstring& name, int32_t p3) {
    turned1 = turned2 = 0;
    trading = 0;
    returning1 = returning2 = nullptr;
    // Not queued even while a dialog runs: pendingScript is overwritten, and Update compiles it
    // only once no dialog thread is recorded.
    if (!PrepareDialogScript(name, p1, p2, L"Unable open [" + name + L"] dialog (async) .")) return;
    CPerson* a = FindPersonById(p1);
    CPerson* b = FindPersonById(p2);
    CPerson* c = FindPersonById(p3);
    if (!a || !b || !c) {
        // Dropped so that nothing starts for persons who are missing.
        pendingScript.clear();
        DialogsReport(L"Invalid id parameters in dodialog");
        return;
    }
    thirdPerson = p3;
    a->ai.held = 1;
    b->ai.held = 1;
    savedAnim1 = a->animSet.currentType;
    savedAnim2 = b->animSet.currentType;
    DialogsSetAnimation(a, kAnimStand);
    DialogsSetAnimation(b, kAnimStand);
    // The third person's script stays blocked until DialogEnd unblocks it.
    g_Persons.BlockPersonScript(c);
    savedOrientation1 = DialogsSaveOrientation(a);
    savedOrientation2 = DialogsSaveOrientation(b);
    const SVec3 pa = a->transform.position, pb = b->transform.position;
    // Both face each other at once, instead of turning over frames as DoDialog's speakers do.
    a->transform.FacePoint(pb.x, pb.y, pb.z);
    b->transform.FacePoint(pa.x, pa.y, pa.z);
}

void CDialogs::ReleaseScript(bool force) {
    // releaseFlag is set by DialogEnd; force unloads whether or not the script has ended.
    if (dialogThread >= 0 && (releaseFlag || force)) {
        if (OwnsDialogThread()) g_ScriptVM.UnloadThread(dialogThread);
        dialogThread = -1;
        releaseFlag = 0;
    }
}

// ---------------------------------------------------------------------------------------------------
// The frame

void CDialogs::Update() {
    // A load hands over the saved dialog thread; after that, a slot that was unloaded or loaded again
    // (the script ended, a new game, a load, another script in the same slot) is not ours any more.
    if (dialogThread >= 0 && adoptSavedThread) {
        adoptSavedThread = false;
        if (DialogsIsThreadLoaded(dialogThread))
            dialogGeneration = DialogsThreadGeneration(dialogThread);
        else
            dialogThread = -1;
    } else if (dialogThread >= 0 && !OwnsDialogThread()) {
        dialogThread = -1;
        releaseFlag = 0;
    }

    if (dialogThread < 0) {
        if (!pendingScript.empty()) {
            // pendingScript is emptied below whatever the result, so a script that fails to
            // compile is not retried every frame.
            const int32_t thread = g_ScriptVM.CompileStringAndLoad(pendingScript, 16, 4096);
            pendingScript.clear();
            if (thread < 0) {
                DialogsReport(L"Unable compile dialog script");
                DialogsReport(g_ScriptVM.GetStatusText());
                // Returning here skips this frame's turning steps.
                return;
            }
            dialogThread = thread;
            dialogGeneration = DialogsThreadGeneration(thread);
            releaseFlag = 0;
            // StartDialog gets speaker1 then speaker2 as its arguments, -1 for a speakerless
            // script.
            g_ScriptVM.PushIntParam(thread, speaker1);
            g_ScriptVM.PushIntParam(thread, speaker2);
            if (!g_ScriptVM.InvokeFunction(thread, L"StartDialog")) {
                // Nothing to run: the script is dropped at once and the queue goes on.
                DialogsReport(L"Unable compile dialog script");
                DialogsReport(L"No StartDialog function");
                g_ScriptVM.UnloadThread(thread);
                dialogThread = -1;
            }
        }
        // The queue moves on only when idle with nothing pending, one request per frame; the
        // script it prepares compiles on the next Update.
        if (dialogThread < 0 && pendingScript.empty() && !requests.empty()) {
            const SDialogRequest request = requests.front();
            requests.pop_front();
            DoDialog(request.person1, request.person2, request.name);
        }
    }

    const auto turnBack = [this](CPerson*& returning, const SVec3& target, int32_t savedAnim) {
        // Turning back waits while trading is set.
        if (!returning || trading) return;
        if (DialogsTurnToward(returning, target)) {
            returning->ai.held = 0;
            DialogsSetAnimation(returning, savedAnim);
            returning = nullptr;
            // Clearing the speakers also stops the facing step below.
            speaker1 = speaker2 = -1;
        } else {
            DialogsSetAnimation(returning, kAnimWalk);
        }
    };
    turnBack(returning1, returnTarget1, savedAnim1);
    turnBack(returning2, returnTarget2, savedAnim2);

    // Runs after the queue step, so a thread unloaded here lets the next request start on the
    // following frame.
    ReleaseScript(false);

    CPerson* a = FindPersonById(speaker1);
    CPerson* b = FindPersonById(speaker2);
    // Each speaker turns until it faces the other, then stands and sets its turned flag; a person
    // who may not turn is skipped.
    if (a && b && speaker1 != -1 && speaker2 != -1) {
        const auto face = [](CPerson* who, const CPerson* toward, uint8_t& turned) {
            if (turned || !CanTurnSpeaker(who)) return;
            if (DialogsTurnToward(who, toward->transform.position)) {
                DialogsSetAnimation(who, kAnimStand);
                turned = 1;
            } else {
                DialogsSetAnimation(who, kAnimWalk);
            }
        };
        face(a, b, turned1);
        face(b, a, turned2);
    }
}

// ---------------------------------------------------------------------------------------------------
// Script-facing operations

void CDialogs::DialogStart(int32_t thread) {
    // The calling script's thread is adopted directly, which covers scripts started outside Update
    // too.
    dialogThread = thread;
    dialogGeneration = DialogsThreadGeneration(thread);
    adoptSavedThread = false;
    // Only a conversation the player takes part in freezes the player's control; one between two other
    // persons plays out around a player who can still move.
    if (speaker1 != -1 && speaker2 != -1 && (speaker1 == 0 || speaker2 == 0)) {
        CPersons::HeroPause();
        heroPausedByDialog = true;
    }
    releaseFlag = 0;
    // The window is shown whether or not the player takes part.
    g_DialogMenu.Show(true);
    g_Html.Gray(L"Dialog start\n", "Dialogs", __LINE__);
}

void CDialogs::DialogEnd() {
    if (g_DialogHooks.clearSpeechPrefix) g_DialogHooks.clearSpeechPrefix();
    returning1 = returning2 = nullptr;
    g_Html.Gray(L"Dialog end", "Dialogs", __LINE__);
    if (heroPausedByDialog) {
        CPersons::HeroUnpause();
        heroPausedByDialog = false;
    }
    // The thread is still running this call, so it is unloaded only by the next Update's
    // ReleaseScript.
    releaseFlag = 1;
    g_DialogMenu.Show(false);

    // Whoever waits for the end of the conversation goes on, whether or not both speakers still exist.
    ReleaseWaitingPersons();
    CPerson* a = FindPersonById(speaker1);
    CPerson* b = FindPersonById(speaker2);
    // A speakerless conversation, or one whose speaker is gone, stops here after the speech.
    if (speaker1 == -1 || speaker2 == -1 || !a || !b) {
        g_Audio.StopSpeech();
        return;
    }
    if (thirdPerson != -1) {
        DialogsUnblockPersonScript(FindPersonById(thirdPerson));
        thirdPerson = -1;
    }
    // Speakers who may turn are walked back by Update; the others are let go at once.
    if (CanTurnSpeaker(a))
        returning1 = a;
    else
        a->ai.held = 0;
    if (CanTurnSpeaker(b))
        returning2 = b;
    else
        b->ai.held = 0;
    // Targets are built from where the speakers stand now and the facing saved when the
    // conversation began.
    returnTarget1 = DialogsReturnTarget(a, savedOrientation1);
    returnTarget2 = DialogsReturnTarget(b, savedOrientation2);
    // Set to 1 so the facing step stops turning them toward each other while they turn back.
    turned1 = turned2 = 1;
    g_Audio.StopSpeech();
}

void CDialogs::DialogClear() {
    g_DialogMenu.Clear();
    g_Audio.StopSpeech();
}

void CDialogs::DialogText(int32_t speaker, const std::wstring& text, int32_t lineValue) {
    // Stored before the window and the journal get the line.
    g_DialogLineValue = lineValue;
    g_DialogMenu.AddText(speaker, text);
    if (g_DialogHooks.addText) g_DialogHooks.addText(speaker, text);
}

void CDialogs::DialogChoice(int32_t speaker, int32_t value, const std::wstring& text, int32_t lineValue) {
    g_DialogLineValue = lineValue;
    g_DialogMenu.AddChoice(speaker, value, text);
}

void CDialogs::FillCompanyAsChoices() {
    g_DialogLineValue = -1;
    // Choice values are party slot + 1, and empty slots are skipped: a party of [X, empty, Y]
    // gives choices 1 and 3.
    for (size_t k = 0; k < g_Party.size(); ++k)
        if (g_Party[k]) g_DialogMenu.AddChoice(0, int32_t(k) + 1, g_Party[k]->GetName());
}

void CDialogs::WaitForChoice() {
    // Without a recorded dialog thread the call does nothing and the script runs on.
    if (dialogThread >= 0) g_DialogMenu.WaitForChoice(eventId, dialogThread);
}

void CDialogs::WaitForKey() {
    if (dialogThread >= 0) g_DialogMenu.WaitForKey(eventId, dialogThread);
}

int32_t CDialogs::GetChoice() const {
    return g_DialogMenu.GetChoice();
}

void CDialogs::WaitForDialogEnd(int32_t person) {
    CPerson* p = FindPersonById(person);
    // Nothing to wait for: a script that waits while no conversation runs or is due would wait for good.
    if (!p || (!IsRunning() && requests.empty())) return;
    // A person is listed once however often it waits, and is released once.
    if (std::find(waitingPersons.begin(), waitingPersons.end(), person) == waitingPersons.end())
        waitingPersons.push_back(person);
    g_Persons.BlockPersonScript(p);
}

bool CDialogs::IsDialogVisible() {
    return g_DialogMenu.IsVisible();
}

// ---------------------------------------------------------------------------------------------------
// Save section

// Version 2: the version, then the dialog thread (-1 none), the release flag, speakers 1 and 2, the third
// person, the count and ids of the waiting persons, the two saved animations, the saved orientations of
// speakers 1 and 2 (pitch, yaw, roll each), whether the conversation froze the player's control and whether
// the dialog window held the thread for an answer. Version 1 holds the version alone.
void CDialogs::Write(plat::BinaryWriter& ar) {
    ar.I32(kDialogSectionVersion);
    // A thread the manager does not own is saved as -1, so a load never adopts it.
    const bool live = OwnsDialogThread();
    ar.I32(live ? dialogThread : -1);
    ar.U8(releaseFlag);
    ar.I32(speaker1);
    ar.I32(speaker2);
    ar.I32(thirdPerson);
    ar.I32(int32_t(waitingPersons.size()));
    for (int32_t id : waitingPersons)
        ar.I32(id);
    ar.I32(savedAnim1);
    ar.I32(savedAnim2);
    for (const SVec3* v : {&savedOrientation1, &savedOrientation2}) {
        ar.F32(v->x);
        ar.F32(v->y);
        ar.F32(v->z);
    }
    ar.U8(heroPausedByDialog ? 1 : 0);
    // The window counts as waiting only for a live, owned thread.
    ar.U8(live && g_DialogMenu.IsWaitingFor(dialogThread) ? 1 : 0);
}

void CDialogs::Read(plat::BinaryReader& ar, int32_t /*fileVersion*/) {
    SDialogSaved in;
    const int32_t version = ar.I32();
    // A version this program never wrote has a layout it cannot know: the whole load is refused rather
    // than reading the next sections from the wrong place.
    if (version < 1 || version > kDialogSectionVersion) throw plat::ReadError("dialog section version");
    if (version >= 2) {
        in.dialogThread = ar.I32();
        // -1 means no dialog; every other value must be a valid thread index.
        if (in.dialogThread < -1 || in.dialogThread >= script::kThreadCount)
            throw plat::ReadError("dialog thread out of range");
        // Flag bytes are reduced to 0 or 1.
        in.releaseFlag = ar.U8() ? 1 : 0;
        in.speaker1 = ar.I32();
        in.speaker2 = ar.I32();
        in.thirdPerson = ar.I32();
        const int32_t waiting = ar.I32();
        // The count is capped before the loop, so a damaged count cannot make the load read
        // without end.
        if (waiting < 0 || waiting > kMaxSavedWaitingPersons) throw plat::ReadError("waiting persons");
        for (int32_t i = 0; i < waiting; ++i)
            in.waitingPersons.push_back(ar.I32());
        in.savedAnim1 = ar.I32();
        in.savedAnim2 = ar.I32();
        for (SVec3* v : {&in.savedOrientation1, &in.savedOrientation2}) {
            v->x = ar.F32();
            v->y = ar.F32();
            v->z = ar.F32();
        }
        in.heroPaused = ar.U8() ? 1 : 0;
        in.windowWaiting = ar.U8() ? 1 : 0;
    }
    // Only staged here: a later section can still fail the load, and Discard then drops this.
    staged = in;
    hasStaged = true;
}

void CDialogs::Commit() {
    // Every script thread now comes from the save: whatever the manager held belongs to the old game.
    ResetForNewGame();
    if (!hasStaged) return;
    const SDialogSaved in = staged;
    hasStaged = false;
    dialogThread = in.dialogThread;
    // The adoption waits for Update, which checks that the machine has loaded the thread and
    // records its generation.
    adoptSavedThread = dialogThread >= 0;
    releaseFlag = in.releaseFlag;
    speaker1 = in.speaker1;
    speaker2 = in.speaker2;
    thirdPerson = in.thirdPerson;
    waitingPersons = in.waitingPersons;
    savedAnim1 = in.savedAnim1;
    savedAnim2 = in.savedAnim2;
    savedOrientation1 = in.savedOrientation1;
    savedOrientation2 = in.savedOrientation2;
    heroPausedByDialog = in.heroPaused != 0;
    // Only an unfinished conversation whose window waited gets the window back.
    if (dialogThread >= 0 && in.windowWaiting && !releaseFlag) {
        // The lines on screen are not saved: the window comes back with one "continue" answer, which
        // releases the waiting script ("DialogGetChoice" then gives -1), so the conversation can end.
        g_DialogMenu.Show(true);
        g_DialogMenu.WaitForKey(eventId, dialogThread);
    }
}

void CDialogs::Discard() {
    // Emptied so that a later Commit without a fresh Read restores nothing.
    staged = {};
    hasStaged = false;
}

namespace {

// Forwards the save game's calls to the one global manager.
class CDialogsSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_Dialogs.Write(ar); }
    void Read(plat::BinaryReader& ar, int32_t fileVersion) override { g_Dialogs.Read(ar, fileVersion); }
    void Commit() override { g_Dialogs.Commit(); }
    void Discard() override { g_Dialogs.Discard(); }
};

CDialogsSaveSection g_DialogsSaveSection;

} // namespace

void CDialogs::RegisterSaveSection() {
    ::RegisterSaveSection(kSaveSectionDialogs, &g_DialogsSaveSection);
}

// ---------------------------------------------------------------------------------------------------
// Subtitles

bool CDialogs::LoadSubtitles(const std::wstring& path) {
    // Emptied even when the file fails to load.
    g_Subtitles.clear();
    std::wstring text;
    if (!LoadTextFile(path, text)) return false;
    size_t i = 0;
    for (;;) {
        // Only text that ends with a line break is parsed; the loop stops at the first line
        // without it.
        const size_t nl = text.find(L'\n', i);
        if (nl == std::wstring::npos) break;
        // The comma search starts at the line, not inside it: a line with no comma takes its
        // commas from later lines, and the loop ends when none are left.
        const size_t c1 = text.find(L',', i);
        if (c1 == std::wstring::npos) break;
        const size_t c2 = text.find(L',', c1 + 1);
        if (c2 == std::wstring::npos) break;
        SSubtitle s;
        // ParseInt gives whole seconds: "0,5,Hello\n" gives start 0, end 5 and text "Hello".
        s.start = static_cast<float>(plat::ParseInt(std::wstring_view(text).substr(i, c1 - i)));
        s.end = static_cast<float>(plat::ParseInt(std::wstring_view(text).substr(c1 + 1, c2 - c1 - 1)));
        // Commas found beyond the line break leave this line's text empty.
        if (c2 < nl) s.text = text.substr(c2 + 1, nl - c2 - 1);
        // Quotes and carriage returns are dropped: "10,12,\"Hi\"\r\n" gives "Hi".
        std::erase_if(s.text, [](wchar_t c) { return c == L'\n' || c == L'\r' || c == L'"'; });
        g_Subtitles.push_back(std::move(s));
        i = nl + 1;
    }
    return true;
}

std::wstring CDialogs::SubtitleAt(float seconds) {
    // The first match in file order wins, and the end is exclusive: at 5 seconds, a "0,5" line no
    // longer matches.
    for (const auto& s : g_Subtitles)
        if (s.start <= seconds && seconds < s.end) return s.text;
    return {};
}

const std::vector<SSubtitle>& CDialogs::Subtitles() {
    return g_Subtitles;
}
