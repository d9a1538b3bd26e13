// The demo's sounds, music and intro film, all synthesised here: the sample folder's effects (menus,
// items, footsteps, the combat swing, the bandit's death, the hint), a title track and the scenes'
// tracks, the credits track, and "Intro.mpg" with a moving title picture and its sound track. The
// scenes' settings gain their music lists and footstep sounds.
#pragma once

#include <filesystem>

// Sounds, music and the film go below `loose` (the data root on disk: the game opens them by path);
// the scene settings already written below `archived` are read back and given their music and footsteps.
// Throws std::runtime_error on a failure.
void WriteDemoMedia(const std::filesystem::path& archived, const std::filesystem::path& loose);
