// Process entry. The application object arrives with the shell; until then the program opens the log
// and the archives and ends, so that the data set and the log can be checked.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"

#include <cstdio>

int main(int argc, char** argv) {
    g_Html.Create(L"gamelog.htm", L"VAEL: Ostrevan", L"Version 1.37");
    if (g_DataArchive.Open(L"..\\data.file") < 0) {
        std::fprintf(stderr, "vael: cannot open the data archive ../data.file\n");
        g_Html.Close();
        return 1;
    }
    g_PatchArchive.Open(L"..\\patch.file");
    std::printf("vael: data archive opened with %d entries\n", g_DataArchive.Count());
    g_Html.Close();
    return 0;
}
