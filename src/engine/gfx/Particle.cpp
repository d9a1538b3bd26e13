/*
 * Loads recorded particle animations and keeps the table of up to 200 loaded definitions.
 * LoadParticleLibrary gives the Nth listed file the Nth slot. FindParticleDef scans the slots by
 * name, and FreeParticleLibrary deletes them. CParticleDef::Load reads every track into a local
 * vector and copies it into the object only after the read loop. A file refused part-way therefore
 * leaves the definition freed, with an empty path. EncodeParticleDef writes the same layout that
 * Load reads.
 */
#include "engine/gfx/Particle.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>
#include <new>

std::array<CParticleDef*, kMaxParticleDefs> g_ParticleDefs{};
void (*g_pfnLoadingStatus)(const std::wstring& status) = nullptr;

// The path is built again on each call, so a later change of g_DataRoot affects the next load.
std::wstring ParticleFolder() {
    return g_DataRoot + L"particles\\";
}

// Releases the track memory (shrink_to_fit gives the capacity back) and zeroes the counters. name
// and path are left as they are.
void CParticleDef::Free() {
    tracks.clear();
    tracks.shrink_to_fit();
    trackCount = 0;
    header1 = header2 = 0;
}

namespace {
// Strips only an extension in the last path part. "fx\\smoke.2par" becomes "fx\\smoke", while
// "a.b\\c" has its dot before the slash and comes back whole.
std::wstring WithoutExtension(const std::wstring& file) {
    const size_t slash = file.find_last_of(L"\\/");
    const size_t dot = file.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return file;
    return file.substr(0, dot);
}
// Size of one key in the file: three floats and one int32.
constexpr size_t kKeyBytes = 16;
} // namespace

bool CParticleDef::Load(const std::wstring& file) {
    // Freeing first means a refused file leaves no tracks from an earlier load behind.
    Free();
    path.clear();
    const std::wstring full = ParticleFolder() + file;
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(full, bytes)) return false;
    if (g_pfnLoadingStatus) g_pfnLoadingStatus(GameText(607) + full);

    plat::BinaryReader in(bytes);
    // The four int32 header fields need 16 bytes.
    if (in.Remaining() < 16) {
        LOG_ERROR(file + L": damaged particle file (header too short)", E_FAIL);
        return false;
    }
    const int32_t version = in.I32();
    const int32_t h1 = in.I32();
    const int32_t h2 = in.I32();
    const int32_t count = in.I32();
    // A version below 2 is refused without a log entry.
    if (version < 2) return false;
    if (count < 0) {
        LOG_ERROR(file + L": damaged particle file (negative track count)", E_FAIL);
        return false;
    }
    std::vector<SParticleTrack> read;
    // The reservation is capped by what the remaining bytes could hold, at 8 bytes per track
    // header. A damaged count such as 2^31 - 1 cannot force a huge allocation.
    read.reserve(std::min<size_t>(size_t(count), in.Remaining() / 8));
    for (int32_t t = 0; t < count; ++t) {
        // A file that ends early keeps the tracks read completely before the end.
        bool complete = in.Remaining() >= 8;
        SParticleTrack track;
        if (complete) {
            track.firstFrame = in.I32();
            track.endFrame = in.I32();
            if (track.endFrame < track.firstFrame) {
                LOG_ERROR(file + L": damaged particle file (a track ends before it starts)", E_FAIL);
                return false;
            }
            // Computed in 64 bits, because frames from -2^31 to 2^31 - 1 span more than int32
            // holds. Example: frames 10 to 14 give 4 keys, which take 64 bytes.
            const uint64_t keys = uint64_t(int64_t(track.endFrame) - track.firstFrame);
            // If the keys would run past the end of the data, the track counts as incomplete and
            // the loop stops without reading them.
            complete = keys * kKeyBytes <= in.Remaining();
            if (complete) {
                try {
                    // A huge but in-range key count can make resize throw bad_alloc, which the
                    // handler below catches.
                    track.keys.resize(size_t(keys) + 1);
                    track.values.resize(size_t(keys) + 1);
                } catch (const std::bad_alloc&) {
                    LOG_RED(L"Cant allocate memory for particle");
                    // Skipping the track's key bytes keeps the reader on the next track header.
                    // The track is kept with empty vectors, which GetKey then refuses.
                    in.Skip(size_t(keys) * kKeyBytes);
                    track.keys.clear();
                    track.values.clear();
                    read.push_back(std::move(track));
                    continue;
                }
                for (uint64_t k = 0; k < keys; ++k) {
                    track.keys[k].x = in.F32();
                    track.keys[k].y = in.F32();
                    track.keys[k].z = in.F32();
                    track.values[k] = in.I32();
                }
            }
        }
        if (!complete) {
            LOG_ERROR(file + L": Reached End of Particle file very soon!", E_FAIL);
            // This is a break, not a return: the tracks already read are committed below and Load
            // returns true.
            break;
        }
        read.push_back(std::move(track));
    }
    // The members change only here, so a return false earlier in the loop leaves none of the new
    // data in the object.
    header1 = h1;
    header2 = h2;
    tracks = std::move(read);
    trackCount = int32_t(tracks.size());
    path = full;
    name = WithoutExtension(file);
    return true;
}

bool CParticleDef::GetKey(int32_t track, int32_t frame, float pos[3], int32_t& value) const {
    if (track < 0 || track >= trackCount || size_t(track) >= tracks.size()) return false;
    const SParticleTrack& t = tracks[size_t(track)];
    // endFrame is exclusive, so a track from 10 to 14 answers frames 10 to 13. Frame 12 reads key
    // index 2.
    if (frame < t.firstFrame || frame >= t.endFrame) return false;
    const size_t k = size_t(int64_t(frame) - t.firstFrame);
    if (k >= t.keys.size()) return false; // a track whose keys could not be allocated
    pos[0] = t.keys[k].x;
    pos[1] = t.keys[k].y;
    pos[2] = t.keys[k].z;
    value = t.values[k];
    return true;
}

// Returns the longest track in frames, with each span clamped to INT32_MAX. With no tracks it
// returns 0.
int32_t CParticleDef::GetMaxRowLength() const {
    int32_t best = 0;
    for (const auto& t : tracks)
        best = std::max(best, int32_t(std::min<int64_t>(int64_t(t.endFrame) - t.firstFrame, INT32_MAX)));
    return best;
}

void LoadParticleLibrary() {
    // The slots are set to null without deleting them. Definitions from a previous load are
    // released by FreeParticleLibrary.
    for (auto*& slot : g_ParticleDefs)
        slot = nullptr;
    std::vector<std::wstring> files;
    ListDataFiles(ParticleFolder(), L".2par", files);
    if (files.size() > size_t(kMaxParticleDefs))
        LOG_RED(plat::Format(L"Too many particle files: only the first %d of %d are loaded.",
                             kMaxParticleDefs, int(files.size())));
    // Slot i holds file i. A file that fails to load leaves its slot null, and FindParticleDef's
    // walk ends there.
    for (size_t i = 0; i < files.size() && i < size_t(kMaxParticleDefs); ++i) {
        auto* def = new (std::nothrow) CParticleDef;
        if (!def) {
            LOG_RED(L"cant read particle. not enought memory." + files[i]);
            continue;
        }
        if (!def->Load(files[i])) {
            delete def;
            continue;
        }
        g_ParticleDefs[i] = def;
    }
}

CParticleDef* FindParticleDef(const std::wstring& name) {
    // The walk stops at the first empty slot, as the emitters have always found them.
    for (CParticleDef* def : g_ParticleDefs) {
        if (!def) break;
        // Names compare without regard to case, and the first match in slot order wins.
        if (plat::EqualsNoCase(def->name, name)) return def;
    }
    return nullptr;
}

void FreeParticleLibrary() {
    // Free runs before delete. Deleting a null slot does nothing.
    for (auto*& slot : g_ParticleDefs) {
        if (slot) slot->Free();
        delete slot;
        slot = nullptr;
    }
}

// Writes end - first keys per track, as Load expects. Keys or values missing from the vectors are
// written as zeros, so a track with empty vectors still yields a record of the right length.
std::vector<uint8_t> EncodeParticleDef(int32_t version, int32_t header1, int32_t header2,
                                       const std::vector<SParticleTrack>& tracks) {
    plat::BinaryWriter w;
    w.I32(version);
    w.I32(header1);
    w.I32(header2);
    w.I32(int32_t(tracks.size()));
    for (const auto& t : tracks) {
        w.I32(t.firstFrame);
        w.I32(t.endFrame);
        // The span is taken in 64 bits, like Load's key count.
        for (int64_t k = 0; k < int64_t(t.endFrame) - t.firstFrame; ++k) {
            const size_t i = size_t(k);
            const SParticleKey key = i < t.keys.size() ? t.keys[i] : SParticleKey{};
            w.F32(key.x);
            w.F32(key.y);
            w.F32(key.z);
            w.I32(i < t.values.size() ? t.values[i] : 0);
        }
    }
    return w.Buffer();
}
