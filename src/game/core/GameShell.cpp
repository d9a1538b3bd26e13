/*
 * Holds the application and game object pointers and the quit request.
 */
#include "game/core/GameShell.h"

#include "platform/Events.h"

IApplication* g_pApplication = nullptr;
IGameShell* g_pGameShell = nullptr;

bool RequestQuit() {
    if (g_pApplication && g_pApplication->IsWindowOpen()) {
        plat::Message close;
        close.type = plat::MessageType::Close;
        plat::PostMessage(close);
        return true;
    }
    // There is no window to close, so the quit is posted directly.
    plat::PostQuitMessage(0);
    return false;
}
