/*
 * Fills the render-effect table from the effect list and the effect files. LoadEffects reads the
 * list into g_EffectCandidates, ordering each effect's files by whether the device has pixel
 * shader 1.1. TryLoadEffect then walks each list from the back, and LoadEffectFile reads one file
 * and hands its text to SEffect::Parse. Parse splits the text at its three markers, reads the
 * header keys and texture stages, expands vertex-shader include lines from fragment files, and
 * creates the shaders through g_ManagedResources. While LoadEffects runs, a scoped text cache lets
 * these calls share file texts, and SaveEffectList writes the lists back in their listed order.
 */
#include "engine/gfx/Effects.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Script.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <unordered_map>

using namespace plat::gfx;

// One list per effect index. LoadEffects rebuilds each so that its back holds the first file to
// try; SaveEffectList turns that back into listed order.
std::array<std::vector<std::wstring>, kEffectCount> g_EffectCandidates;

// Built fresh from g_DataRoot on every call, so a changed data root is used by the next lookup.
std::wstring EffectsFolder() {
    return g_DataRoot + L"Effect_Shaders\\";
}

namespace {

const wchar_t* const kEffectList = L"effe.effe";
// LoadFragment searches these in this order, so a fragment in an earlier folder hides one of the
// same name in a later folder.
const wchar_t* const kFragmentFolders[] = {L"01_transformacie\\", L"02_texturovanie\\", L"03_osvetlovanie\\"};

// Both LoadEffects and SaveEffectList decide candidate order with this test. They must agree, or a
// saved list would come back reversed.
bool HasPixelShader11() {
    return g_DeviceCaps.pixelShaderVersion >= PixelShaderVersion(1, 1);
}

// Drops a section's marker line and whatever white space follows it.
void DropMarkerLine(std::wstring& section) {
    // TakeFirstLine removes the marker itself, such as "[-VS-]". A section with no non-blank text
    // after it becomes empty, and Parse reads that as no shader of that kind.
    TakeFirstLine(section);
    const size_t first = section.find_first_not_of(L" \r\n\t");
    section.erase(0, first == std::wstring::npos ? section.size() : first);
}

// "0"/"false" and "1"/"true"; other text leaves the value as it was.
void ParseSwitch(const std::wstring& text, bool& value) {
    if (text == L"0" || plat::EqualsNoCase(text, L"false"))
        value = false;
    else if (text == L"1" || plat::EqualsNoCase(text, L"true"))
        value = true;
}

// The same rule for integer fields such as alpha. The -1 that Parse gives when the key is absent
// is not set here, and a present but unrecognised word keeps the previous value.
void ParseSwitch(const std::wstring& text, int32_t& value) {
    if (text == L"0" || plat::EqualsNoCase(text, L"false"))
        value = 0;
    else if (text == L"1" || plat::EqualsNoCase(text, L"true"))
        value = 1;
}

// Looks `text` up in a word table (ignoring case); leaves `value` alone when it is none of them.
template <size_t N>
void ParseWord(const std::wstring& text, const std::pair<const wchar_t*, int32_t> (&table)[N],
               int32_t& value) {
    // Linear scan where the first match wins. Order matters only where words overlap, which is
    // none of the tables here.
    for (const auto& [word, number] : table) {
        if (plat::EqualsNoCase(text, word)) {
            value = number;
            return;
        }
    }
}

// Words for the TextureStages key; the matched value goes into stageOperation.
constexpr std::pair<const wchar_t*, int32_t> kStageOperations[] = {
    {L"NONE", StageOpNone},
    {L"DIFFUSE", StageOpDiffuse},
    {L"TEXTURE", StageOpTexture},
    {L"MODULATE", StageOpModulate},
    {L"MODULATE_SIGNED", StageOpModulateSigned},
    {L"MODULATE2X_SIGNED", StageOpModulate2xSigned},
    {L"BUMPENVMAP", StageOpBumpEnvMap},
    {L"LAND", StageOpLand},
};

// DONTUSE maps to -1, the same value Parse gives when the CullMode key is missing. BOTH and NONE
// both turn culling off.
constexpr std::pair<const wchar_t*, int32_t> kCullModes[] = {
    {L"CW", cull::CW}, {L"CCW", cull::CCW}, {L"BOTH", cull::None}, {L"NONE", cull::None}, {L"DONTUSE", -1},
};

// Sources that begin with '@'. Any other non-empty name is treated as a texture file, and @base1
// to @base6 give the plain numbers 1 to 6.
constexpr std::pair<const wchar_t*, int32_t> kStageSources[] = {
    {L"@base", StageSourceBase1},
    {L"@lightmap", StageSourceBase2},
    {L"@null", StageSourceNull},
    {L"@cubemap", StageSourceCubeMap},
    {L"@refract", StageSourceRefract},
    {L"@reflect", StageSourceReflect},
    {L"@base1", 1},
    {L"@base2", 2},
    {L"@base3", 3},
    {L"@base4", 4},
    {L"@base5", 5},
    {L"@base6", 6},
    {L"@engine", StageSourceEngine},
    {L"@engine2", StageSourceEngine2},
};

// Words for the second value of a TextureN key. Any other word, or an empty value, keeps the
// address::Wrap that ParseTextureStage starts from.
constexpr std::pair<const wchar_t*, int32_t> kAddressModes[] = {
    {L"mirror", address::Mirror},
    {L"clamp", address::Clamp},
    {L"border", address::Border},
    {L"mirroronce", address::MirrorOnce},
};

// A texture named by an effect file is a name the texture cache resolves (a plain file name, or a path
// below the working folder whose file name it falls back to) or a path below the data root; names that
// climb out of those or are absolute would read outside the game's data.
bool IsDataTextureName(const std::wstring& name) {
    // The root prefix is matched without regard to case and then cut off, so only the part below
    // the root is checked. Any other name is checked against an empty base.
    if (plat::StartsWithNoCase(name, g_DataRoot))
        return plat::fs::JoinInside(g_DataRoot, std::wstring_view(name).substr(g_DataRoot.size()))
            .has_value();
    return plat::fs::JoinInside(L"", name).has_value();
}

// The shader cache takes narrow text of limited size; a longer text is refused rather than cut.
bool ToShaderBytes(const std::wstring& text, std::string& bytes) {
    // The text is converted before it is measured, so the limit counts narrow bytes. The +1
    // accounts for the terminating zero, so 9999 bytes pass and 10000 do not.
    bytes = plat::WideToAnsi(text);
    return bytes.size() + 1 <= kMaxShaderTextBytes;
}

// While the effect list loads, many effects name the same effect file and the same fragments: each
// file is read once and its text reused. Only texts read successfully are kept, so a file that failed
// is tried (and its failure logged) again, as without the cache.
std::unordered_map<std::wstring, std::wstring>* g_EffectListTextCache = nullptr;

// When the cache is set, a hit returns the stored text without touching the file system. Outside
// LoadEffects the pointer is null and every call reads the file.
bool LoadEffectText(const std::wstring& path, std::wstring& text) {
    if (g_EffectListTextCache) {
        const auto it = g_EffectListTextCache->find(path);
        if (it != g_EffectListTextCache->end()) {
            text = it->second;
            return true;
        }
    }
    if (!LoadTextFile(path, text)) return false;
    // A path is stored only after a miss, so emplace never meets an existing entry while the cache
    // lives.
    if (g_EffectListTextCache) g_EffectListTextCache->emplace(path, text);
    return true;
}

// Lets LoadFragment skip its DataFileExists check for a fragment already read during this load.
bool EffectTextCached(const std::wstring& path) {
    return g_EffectListTextCache && g_EffectListTextCache->count(path) != 0;
}

// The text of a vertex-shader fragment from the first fragment folder that holds it.
bool LoadFragment(const std::wstring& name, std::wstring& text) {
    // Each folder is joined inside the effects folder. If the name yields no path there, that
    // folder is skipped.
    for (const wchar_t* sub : kFragmentFolders) {
        const auto path = plat::fs::JoinInside(EffectsFolder() + sub, name);
        if (path && (EffectTextCached(*path) || DataFileExists(*path)) && LoadEffectText(*path, text))
            return true;
    }
    return false;
}

// The fragment file an include line names: the line less its first six characters ("Load =" or
// "#Load ") and the blanks, "=" and tabs that then lead it.
std::wstring IncludeName(const std::wstring& line) {
    // A line of six characters or fewer gives no name, and Parse then reports the include as not
    // found. For "Load = skin.vsh", the rest is " skin.vsh", which is trimmed to "skin.vsh".
    if (line.size() <= 6) return {};
    const std::wstring rest = line.substr(6);
    const size_t first = rest.find_first_not_of(L" =\t");
    return first == std::wstring::npos ? std::wstring() : rest.substr(first);
}

} // namespace

// Also resets stageCount, because ParseTextureStage counts up from the current value and Parse
// calls this before reading the stages again.
void SEffect::ReleaseShaders() {
    stageCount = 0;
    g_ManagedResources.ReleaseVertexShader(vertexShader);
    g_ManagedResources.ReleasePixelShader(pixelShader);
}

void SEffect::ParseTextureStage(int32_t stage, CScript& header) {
    // Stages outside the table are ignored, so the fixed per-stage arrays are only indexed in
    // range.
    if (stage < 0 || stage >= kEffectStages) return;
    const size_t i = static_cast<size_t>(stage);
    // FindKey selects the key that the GetString calls below read, so every value here belongs to
    // "TextureN".
    if (Failed(header.FindKey(L"Texture" + std::to_wstring(stage)))) {
        // Without a first stage the effect still draws the material's base texture.
        stageSource[i] = stage == 0 ? StageSourceBase1 : StageSourceNull;
        stageSourceName[i].clear();
        stageAddress[i] = address::Wrap;
        if (stage == 0) stageCount = 1;
        return;
    }

    // Value 0 is the source, 1 the address mode, 2 the mip bias and 3 the transform. An empty
    // value falls to the defaults below.
    const std::wstring source = header.GetString(0);
    stageSourceName[i] = source;
    if (source.empty()) {
        stageSource[i] = StageSourceNull;
    } else {
        // -1 means no table word matched, and the name is then taken as a texture file.
        int32_t kind = -1;
        ParseWord(source, kStageSources, kind);
        if (kind != -1) {
            stageSource[i] = kind;
        } else {
            stageSource[i] = StageSourceFile;
            // A refused name is logged and leaves the stage as a file source with texture -1. The
            // effect itself still parses.
            if (IsDataTextureName(source)) {
                stageTexture[i] = g_ManagedTextures.Load(source, TextureLoadPlain);
            } else {
                LOG_ERROR(L"Texture name outside the data folder in effect " + fileName + L": " + source,
                          E_FAIL);
                stageTexture[i] = -1;
            }
        }
    }

    int32_t mode = address::Wrap;
    ParseWord(header.GetString(1), kAddressModes, mode);
    stageAddress[i] = mode;

    const std::wstring bias = header.GetString(2);
    // An empty value or "none" selects kNoStageMipBias. Any other text is parsed as a number, so
    // "-0.5" gives -0.5f.
    stageMipBias[i] = bias.empty() || plat::EqualsNoCase(bias, L"none")
                          ? kNoStageMipBias
                          : static_cast<float>(plat::ParseDouble(bias));

    stageTransform[i] = plat::EqualsNoCase(header.GetString(3), L"projective") ? kStageProjective : 0;
    // Only stages with a TextureN key are counted, plus stage 0 when it is missing. A header
    // naming Texture0 and Texture2 gives stageCount 2.
    ++stageCount;
}

// The file name and index are stored first so that later messages can name them. ReleaseShaders
// drops the shaders of any earlier parse of this record.
bool SEffect::Parse(int32_t n, const std::wstring& file, const std::wstring& text, std::wstring& error) {
    fileName = file;
    index = n;
    ReleaseShaders();
    error.clear();

    auto missing = [&](const wchar_t* what) {
        error = L"Effect " + file + L" NOT CREATED.\r\n " + what;
        LOG_ERROR(error, E_FAIL);
        return false;
    };
    // Each marker is searched for only after the previous one, so they must come in the order VS,
    // PS, END. Text after [-END-] is ignored.
    const size_t vs = text.find(L"[-VS-]");
    if (vs == std::wstring::npos) return missing(L"[-VS-] not found ");
    const size_t ps = text.find(L"[-PS-]", vs);
    if (ps == std::wstring::npos) return missing(L"[-PS-] not found");
    const size_t end = text.find(L"[-END-]", ps);
    if (end == std::wstring::npos) return missing(L"[-END-] not found");

    // The header is everything before [-VS-]. Each shader section still starts with its marker
    // until DropMarkerLine removes it.
    const std::wstring headerText = text.substr(0, vs);
    std::wstring vsText = text.substr(vs, ps - vs);
    std::wstring psText = text.substr(ps, end - ps);
    DropMarkerLine(vsText);
    DropMarkerLine(psText);

    // A header without a single key is allowed: every key then takes its default.
    CScript header;
    header.LoadFromString(headerText);
    // Stages 0 to 6 are read in order, matching Texture0 to Texture6. stageCount grows from the
    // zero that ReleaseShaders left.
    for (int32_t stage = 0; stage <= 6; ++stage)
        ParseTextureStage(stage, header);

    // Missing keys are only worth a note in the error text, never a log entry.
    std::wstring warnings = L"\r\n";
    auto warn = [&](const wchar_t* key) {
        warnings += std::wstring(L"Warning: Cant find '") + key + L"' directive\r\n";
    };
    // Missing keys take defaults: lighting off, specular on, no stage operation, and -1 for cull
    // mode, alpha and mixing type. The two Use flags keep whatever they held before.
    if (Succeeded(header.FindKey(L"UseVertexShader")))
        useVertexShader = header.GetInt(0) != 0;
    else
        warn(L"UseVertexParameter");
    if (Succeeded(header.FindKey(L"UsePixelShader")))
        usePixelShader = header.GetInt(0) != 0;
    else
        warn(L"UsePixelShader");
    if (Succeeded(header.FindKey(L"Lighting"))) {
        ParseSwitch(header.GetString(0), lighting);
    } else {
        lighting = false;
        warn(L"Lighting");
    }
    if (Succeeded(header.FindKey(L"Specular"))) {
        ParseSwitch(header.GetString(0), specular);
    } else {
        specular = true;
        warn(L"Specular");
    }
    if (Succeeded(header.FindKey(L"TextureStages"))) {
        ParseWord(header.GetString(0), kStageOperations, stageOperation);
    } else {
        stageOperation = StageOpNone;
        warn(L"TextureStages");
    }
    if (Succeeded(header.FindKey(L"CullMode"))) {
        ParseWord(header.GetString(0), kCullModes, cullMode);
    } else {
        cullMode = -1;
        warn(L"CullMode");
    }
    if (Succeeded(header.FindKey(L"Alpha"))) {
        ParseSwitch(header.GetString(0), alpha);
    } else {
        alpha = -1;
        warn(L"Alpha");
    }
    if (Succeeded(header.FindKey(L"AlphaMixingType"))) {
        alphaMixingType = header.GetInt(0);
    } else {
        alphaMixingType = -1;
        warn(L"AlphaMixingType");
    }

    // An empty section overrides the Use flags, so UseVertexShader=1 with an empty [-VS-] section
    // builds no vertex shader.
    if (vsText.empty()) useVertexShader = false;
    if (psText.empty()) usePixelShader = false;

    // An out-of-range n uses the name entry at kEffectCount, just past the real effects.
    const std::wstring name = n >= 0 && n < kEffectCount ? g_EffectNames[n] : g_EffectNames[kEffectCount];
    auto tooLong = [&](const wchar_t* kind) {
        error = std::wstring(kind) + L" shader of " + name + L" (" + file + L") is longer than " +
                plat::IntToString(kMaxShaderTextBytes - 1) + L" bytes" + warnings;
        LOG_ERROR(error, E_FAIL);
        return false;
    };

    if (useVertexShader) {
        std::wstring shader;
        // Lines are taken until TakeFirstLine gives an empty one, so the shader text ends at the
        // first empty line.
        for (;;) {
            const std::wstring line = TakeFirstLine(vsText);
            if (line.empty()) break;
            // A line containing "Load" anywhere, not only at its start, is an include. Its
            // fragment text is appended as it was read, while other lines get a CRLF added.
            if (line.find(L"Load") == std::wstring::npos) {
                shader += line + L"\r\n";
                continue;
            }
            const std::wstring fragmentName = IncludeName(line);
            std::wstring fragment;
            if (fragmentName.empty() || !LoadFragment(fragmentName, fragment)) {
                error = L"Vertex Shader NOT COMPLETED.\r\nFile: " + fragmentName + L" not found!" + warnings;
                LOG_ERROR(error, E_FAIL);
                return false;
            }
            shader += fragment;
        }
        std::string bytes;
        if (!ToShaderBytes(shader, bytes)) return tooLong(L"Vertex");
        // On failure, CreateVertexShader writes its own message into error and returns -1. The
        // header warnings are then appended to that message.
        vertexShader = g_ManagedResources.CreateVertexShader(name, error, bytes.c_str(), bytes.size());
        if (vertexShader == -1) {
            error += warnings;
            return false;
        }
    }

    if (usePixelShader) {
        // A line break goes in first, so the pixel shader's messages follow whatever the vertex
        // step left in error.
        error += L"\r\n";
        std::string bytes;
        if (!ToShaderBytes(psText, bytes)) return tooLong(L"Pixel");
        pixelShader = g_ManagedResources.CreatePixelShader(name, error, bytes.c_str(), bytes.size());
        if (pixelShader == -1) {
            error += warnings;
            return false;
        }
    }

    error += warnings;
    return true;
}

bool LoadEffectFile(int32_t n, const std::wstring& file) {
    // n is checked here too, so g_Effects is only indexed in range.
    if (n < 0 || n >= kEffectCount) return false;
    const std::wstring folder = EffectsFolder();
    // The name must stay inside the effects folder. Otherwise nothing is read, and the same error
    // is logged as for an unreadable file.
    const auto path = plat::fs::JoinInside(folder, file);
    std::wstring text;
    if (!path || !LoadEffectText(*path, text)) {
        LOG_ERROR(L"Can't read vertex shader: " + folder + file, E_FAIL);
        return false;
    }
    std::wstring error;
    return g_Effects[static_cast<size_t>(n)].Parse(n, file, text, error);
}

bool TryLoadEffect(int32_t n) {
    if (n < 0 || n >= kEffectCount) return false;
    const auto& list = g_EffectCandidates[static_cast<size_t>(n)];
    // Tried from the back, and the first success stops the loop, so no later candidate overwrites
    // an effect that loaded.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (LoadEffectFile(n, *it)) return true;
    return false;
}

bool LoadEffects() {
    const std::wstring path = EffectsFolder() + kEffectList;
    CScript script;
    const HRESULT hr = script.Load(path);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to open file: " + path, hr);
        return false;
    }
    // The list is tried from the back: with pixel shaders the last listed file comes first, without
    // them the first listed one.
    const bool shaders = HasPixelShader11();
    for (int n = 0; n < kEffectCount; ++n) {
        auto& list = g_EffectCandidates[static_cast<size_t>(n)];
        list.clear();
        // An effect with no key keeps an empty list, so TryLoadEffect loads nothing for it.
        if (Failed(script.FindKey(g_EffectNames[n]))) continue;
        // Values are read up to the first empty one or the eighth. Listed "a,b,c" becomes a,b,c
        // with shaders and c,b,a without, so c is tried first with shaders and a without.
        for (int j = 0; j < kMaxEffectCandidates; ++j) {
            std::wstring file = script.GetString(j);
            if (file.empty()) break;
            if (shaders)
                list.push_back(std::move(file));
            else
                list.insert(list.begin(), std::move(file));
        }
    }
    // The list script is no longer needed once the candidates are copied out.
    script.Clear();
    std::unordered_map<std::wstring, std::wstring> texts;
    // The guard points the global cache at the local map only while the loads run and sets it back
    // to null on exit. It is declared after the map, so it is destroyed first and later calls
    // never reach the freed map.
    struct SEffectTextCacheScope {
        explicit SEffectTextCacheScope(std::unordered_map<std::wstring, std::wstring>* cache) {
            g_EffectListTextCache = cache;
        }
        ~SEffectTextCacheScope() { g_EffectListTextCache = nullptr; }
    } cacheScope(&texts);
    for (int n = 0; n < kEffectCount; ++n)
        TryLoadEffect(n);
    // Returns true once the list opened, whether or not any effect loaded.
    return true;
}

bool SaveEffectList() {
    const std::wstring path = EffectsFolder() + kEffectList;
    CScript script;
    const HRESULT hr = script.Load(path);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to open file: " + path, hr);
        return false;
    }
    const bool shaders = HasPixelShader11();
    for (int n = 0; n < kEffectCount; ++n) {
        // A missing key is added before its values are written.
        if (Failed(script.FindKey(g_EffectNames[n]))) script.AddKey(g_EffectNames[n]);
        // The lists hold the files in trial order; the file keeps them in the order they were listed.
        std::vector<std::wstring> listed = g_EffectCandidates[static_cast<size_t>(n)];
        if (!shaders) std::reverse(listed.begin(), listed.end());
        // All eight slots are written, with empty strings past the end of the list, so values left
        // by a longer earlier list are cleared.
        for (int j = 0; j < kMaxEffectCandidates; ++j)
            script.SetString(j,
                             static_cast<size_t>(j) < listed.size() ? listed[static_cast<size_t>(j)] : L"");
    }
    const bool saved = Succeeded(script.Save(path));
    script.Clear();
    return saved;
}

// Reads value 0 of the effect's key. An invalid n or an empty value yields the fallback file.
std::wstring GetEffectFileName(int32_t n) {
    std::wstring file;
    if (n >= 0 && n < kEffectCount)
        file = ReadScriptValue(EffectsFolder() + L"Effects.script", g_EffectNames[n], 0);
    return file.empty() ? std::wstring(L"base_lightmap.eff") : file;
}

void SetEffectFileName(int32_t n, const std::wstring& file) {
    // An invalid n writes nothing.
    if (n < 0 || n >= kEffectCount) return;
    WriteScriptValue(EffectsFolder() + L"Effects.script", g_EffectNames[n], file, 0);
}
