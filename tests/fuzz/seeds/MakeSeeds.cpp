// Writes the seed inputs of every fuzz target with the game's own writers: vael-fuzz-seeds OUTDIR makes
// OUTDIR/<Target>/<name> files. Text formats with no writer get small samples written here too.
#include "FuzzSupport.h"
#include "GameSeeds.h"

#include "engine/core/Audio_WAV.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/ImageFiles.h"
#include "engine/core/TextTable.h"
#include "engine/core/Xml.h"
#include "engine/effects/LeafCards.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/effects/RohozkaTemp.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Particle.h"
#include "engine/script/ScriptCompiler.h"
#include "engine/script/ScriptStream.h"
#include "engine/script/ScriptVm.h"
#include "game/shell/Lexer.h"
#include "platform/Binary.h"
#include "platform/SettingsStore.h"
#include "platform/image/Image.h"
#include "support/MeshFiles.h"
#include "support/WaveFiles.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The absolute output folder. main sets it before any seed is written.
std::filesystem::path g_SeedRoot;

// Creates OUTDIR/target as needed and writes the bytes to the file name, replacing a file already
// there.
void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path folder = g_SeedRoot / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// Text seeds are written byte for byte, without any conversion.
void Seed(const std::string& target, const std::string& name, const std::string& text) {
    Seed(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}
// Puts a selector byte in front, for MaterialFuzz, TextFileFuzz and LexerFuzz.
std::vector<uint8_t> Prefixed(uint8_t first, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}
// Takes the stream's whole contents, whatever its read position is.
std::vector<uint8_t> StreamBytes(const CScriptStream& s) {
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Size());
}

// Builds an ARGB level: red rises by 30 per column, green by 50 per row, and blue is 0x40. Alpha
// rises by 40 per column, or is fully opaque without alpha. For the sizes used here, every channel
// stays under 256. With alpha, pixel (2, 1) is 0x503C3240.
plat::image::Level Gradient(uint32_t w, uint32_t h, bool alpha) {
    plat::image::Level l = plat::image::Level::MakeArgb(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            l.SetArgb(x, y,
                      (alpha ? (x * 40u) << 24 : 0xFF000000u) | (x * 30u) << 16 | (y * 50u) << 8 | 0x40);
    // An opaque level is marked X8R8G8B8, so its alpha byte is not treated as alpha.
    if (!alpha) l.format = plat::image::Format::X8R8G8B8;
    return l;
}

// Encodes a level as PNG with the libpng simplified API. The ARGB values are unpacked into B, G, R
// (and A) bytes, the order PNG_FORMAT_BGR and PNG_FORMAT_BGRA expect. An empty vector means
// failure.
std::vector<uint8_t> Png(const plat::image::Level& l, bool alpha) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = l.width;
    png.height = l.height;
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> pixels;
    for (uint32_t v : plat::image::ToArgb(l)) {
        pixels.insert(pixels.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
        if (alpha) pixels.push_back(uint8_t(v >> 24));
    }
    png_alloc_size_t size = 0;
    // Called first with a null buffer, libpng only reports the size needed.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    // Cut to the size actually written.
    out.resize(size);
    return out;
}

// Seeds the image targets. The same TGA bytes go to two targets.
void Pictures() {
    const plat::image::Level opaque = Gradient(8, 6, false), alpha = Gradient(5, 3, true);
    Seed("ImageBmpFuzz", "opaque.bmp", plat::image::EncodeBmp(opaque));
    Seed("ImageBmpFuzz", "alpha.bmp", plat::image::EncodeBmp(alpha, true));
    std::vector<uint32_t> px = plat::image::ToArgb(alpha);
    Seed("ImageTgaFuzz", "alpha.tga", CTgaImage::Encode(px.data(), alpha.width, alpha.height));
    Seed("Bitmap8Fuzz", "alpha.tga", CTgaImage::Encode(px.data(), alpha.width, alpha.height));
    Seed("ImagePngFuzz", "alpha.png", Png(alpha, true));
    Seed("ImagePngFuzz", "opaque.png", Png(opaque, false));
    Seed("ImageJpegFuzz", "opaque.jpg", plat::image::EncodeJpeg(opaque, 90));
    Seed("ImageJpegFuzz", "small.jpg", plat::image::EncodeJpeg(Gradient(1, 1, false), 50));
    plat::image::Image chain;
    chain.levelCount = 2;
    chain.levels = {Gradient(4, 2, true), Gradient(2, 1, true)};
    Seed("ImageDdsFuzz", "chain.dds", plat::image::EncodeDds(chain));
    plat::image::Image cube;
    cube.cube = true;
    cube.levelCount = 1;
    cube.levels.assign(6, Gradient(2, 2, false));
    Seed("ImageDdsFuzz", "cube.dds", plat::image::EncodeDds(cube));
    const uint8_t mask[12] = {0, 255, 0, 255, 7, 8, 9, 10, 255, 255, 0, 0};
    const std::wstring maskPath = g_DataRoot + L"mask.bmp";
    // The 12 mask bytes form a 4 by 3 picture. The mask is seeded only if both the save and the
    // read-back succeed.
    if (CBitmap8::SaveToPath(maskPath, mask, 4, 3)) {
        std::vector<uint8_t> bytes;
        if (LoadDataFile(maskPath, bytes)) Seed("Bitmap8Fuzz", "mask.bmp", bytes);
    }
}

// A unit square as two triangles, with one material and two bones, the second bone a child of the
// first.
SMeshSource Figure() {
    SMeshSource s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    s.texSets = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    s.indices = {0, 1, 2, 0, 2, 3};
    s.attributes = {0, 0};
    s.materials.emplace_back();
    s.materials.back().SetColorId(1, 0, 0, 0, 1);
    s.materials.back().SetTexture(0, L"skin.tga");
    s.bones = {{L"B01 Pelvis", L"Scene Root", MatrixIdentity(), {0, 1}, {1, 1}},
               {L"B01 Head", L"B01 Pelvis", MatrixIdentity(), {2, 3}, {1, 0.5f}}};
    return s;
}

void Models() {
    CMesh mesh;
    mesh.path = g_DataRoot + L"figure.mesh";
    // The mesh is seeded only when Build returns 0.
    if (mesh.Build(Figure()) == 0) {
        plat::BinaryWriter w;
        mesh.Serialize(w);
        Seed("MeshFuzz", "figure.mesh", w.Buffer());
    }
    testsupport::RawMesh raw;
    raw.materials = {testsupport::RawMaterial({"skin.tga"})};
    raw.textureSets = 1;
    raw.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    raw.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    raw.texCoords = {0, 0, 1, 0, 0, 1};
    raw.indices = {0, 1, 2};
    raw.attributes = {0};
    raw.bones = {{"B01 Pelvis", "Scene Root", 0, {{0, 1.0f}, {1, 1.0f}}},
                 {"B01 Head", "B01 Pelvis", 1, {{2, 1.0f}}}};
    // A small raw mesh built by the test support code. It has one triangle and two bones with
    // weights.
    Seed("MeshFuzz", "raw.mesh", raw.Bytes());

    CMeshAnim anim;
    anim.frameCount = 2;
    anim.boneCount = 2;
    anim.boneNames = {L"B01 Pelvis", L"B01 Head"};
    anim.parentNames = {L"Scene Root", L"B01 Pelvis"};
    // Two frames of two identity matrices each, plus root matrices and track 1 of matching length.
    anim.frames.assign(2, std::vector<SMatrix>(2, MatrixIdentity()));
    anim.rootMatrices.assign(2, MatrixIdentity());
    anim.tracks[1].assign(2, MatrixIdentity());
    plat::BinaryWriter a;
    anim.Write(a, L"walk");
    Seed("MeshAnimFuzz", "walk.anim", a.Buffer());

    CMaterial m;
    m.SetColorId(1, 0.5f, 0.25f, 0, 1);
    m.SetTexture(0, L"skin.tga");
    m.SetTexture(1, L"bump.tga");
    plat::BinaryWriter mw;
    m.Serialize(mw, g_DataRoot);
    // Selector 0 is the material's own archive form; selector 1 is the raw test support form.
    Seed("MaterialFuzz", "archive.mat", Prefixed(0, mw.Buffer()));
    Seed("MaterialFuzz", "raw.mat", Prefixed(1, testsupport::RawMaterial({"skin.tga", "bump.tga"})));

    SParticleTrack track;
    track.firstFrame = 0;
    track.endFrame = 3;
    track.keys = {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {0, 0, 0}};
    track.values = {1, 2, 3, 0};
    Seed("ParticleFuzz", "spark.2par", EncodeParticleDef(3, 1, 2, {track, track}));

    SSpriteSheetImage sheet;
    sheet.width = 8;
    sheet.height = 4;
    sheet.frames = {{4, 4, 0, 0, 2, 2}, {4, 2, 4, 1, 0, 0}};
    // 8 by 4 gives the 32 pixels filled here.
    sheet.pixels.assign(32, 0x00402010u);
    Seed("SpriteSheetFuzz", "two.spr", EncodeSpriteSheet(sheet));
    SLeafFile leavesFile;
    leavesFile.version = 3;
    leavesFile.textureName = "leaf.tga";
    leavesFile.leaves = {{0, 4, 1, 0}, {1, 5, -1, 0}, {-1, 3, 0, 0}};
    Seed("LeafFileFuzz", "three.leaves", EncodeLeafFile(leavesFile));
    leavesFile.version = 1;
    // The same three leaves, written once as version 3 and once as version 1.
    Seed("LeafFileFuzz", "old.leaves", EncodeLeafFile(leavesFile));

    // Two effect templates: an empty one and a child with a move, a glow and an emitter track.
    CRohozka sparkle;
    // The child gets a move track ending at 1.0, a glow track, and an emitter track naming smoke.
    CRohozka* ring = sparkle.AddChild();
    ring->AddTrack(TrackMove)->end = 1.0f;
    ring->AddTrack(TrackGlow);
    ring->AddTrack(TrackEmitter)->text = L"smoke";
    plat::BinaryWriter lib;
    lib.I32(1);
    // The count of 2 matches the two templates that follow: an empty one, then sparkle.
    lib.I32(2);
    SerializeRohozka(lib, CRohozka());
    SerializeRohozka(lib, sparkle);
    Seed("RohozkaFuzz", "two.rohozky2", lib.Buffer());
}

// A small program touching a define, a host declaration, an array, a function call, a loop with
// break, and a switch with a default.
const char* const kProgram =
    "#define TOP 3\n"
    "host Print(v);\n"
    "var g[4];\n"
    "var s;\n"
    "func Sum(a, b) { return a + b * 2; }\n"
    "func _Main() {\n"
    "  var i; i = 0; s = \"x\";\n"
    "  while (i < TOP) { g[i] = Sum(i, 1.5); s = s + i; i += 1; if (i == 2) break; }\n"
    "  switch (i) { case 1: { s = \"one\"; break; } default: s = s + \"!\"; }\n"
    "}\n";

// Seeds each stage of the script pipeline: source text, assembly, and compiled image. The image is
// then loaded into a machine, and its state is seeded before and after five steps. A compile error
// stops everything after it.
void Scripts() {
    Seed("ScriptSourceFuzz", "main.txt", kProgram);
    CScriptStream source, assembly, image;
    source.Write(kProgram, uint32_t(std::strlen(kProgram)));
    // Rewound, so the compiler reads the program from its first byte.
    source.Rewind();
    try {
        CompileScriptMemory(&source, &assembly, 4096);
        Seed("ScriptAsmFuzz", "main.asm", StreamBytes(assembly));
        AssembleScriptMemory(&assembly, &image);
        Seed("ScriptImageFuzz", "main.xse", StreamBytes(image));
    } catch (const CScriptCompileError&) {
        std::fprintf(stderr, "vael-fuzz-seeds: the sample script does not compile\n");
        return;
    }
    CScriptVm vm;
    vm.Init();
    int32_t slot = -1;
    // Rewound, so LoadImage reads the image from its first byte.
    image.Rewind();
    if (vm.LoadImage(&image, &slot, 16, -1) == CScriptVm::LoadOk) {
        plat::BinaryWriter idle;
        vm.Serialize(idle);
        Seed("ScriptStateFuzz", "loaded.state", idle.Buffer());
        vm.InvokeFunction(slot, "_Main");
        vm.StartThread(slot);
        vm.Run(5);
        plat::BinaryWriter running;
        vm.Serialize(running);
        Seed("ScriptStateFuzz", "running.state", running.Buffer());
    }
    // Shutdown runs whether or not the image loaded.
    vm.Shutdown();
}

// Seeds the text and small-file targets: a text table, an archive, config and shader texts, a
// font, scripted input, waves, text files, XML, a lexer and settings.
void Texts() {
    for (int i = 0; i < 4; ++i)
        g_GameTexts[0][size_t(i)] = L"Text " + std::to_wstring(i);
    // Entry 649 gets text with a non-ASCII letter, so the table also holds a wide character.
    g_GameTexts[0][649] = L"Posledn\u00fd";
    plat::BinaryWriter t;
    SerializeTextTable(t, false);
    Seed("TextTableFuzz", "all_texts.texts", t.Buffer());

    std::vector<SArchiveEntry> entries = {{L"a.txt", {'h', 'i'}}, {L"dir\\b.bin", {1, 2, 3, 4, 5}}};
    Seed("ArchiveFuzz", "data.file", BuildArchive(entries));

    Seed("DataScriptFuzz", "fonts.txt",
         "Font Normal=Arial,16,0 ; comment\r\n# a comment line\r\nKey,with "
         "comma=1,2.5,\"quoted\"\r\n\tTab=x==y\r\n");
    Seed("EffectFuzz", "tex.eff",
         "UseVertexShader=1\r\nUsePixelShader=0\r\nLighting=1\r\nSpecular=0\r\nAlphaMixingType=1\r\n"
         "TextureStages=TEXTURE\r\n[-VS-]\r\nvs.1.1\r\ndcl_position v0\r\nm4x4 oPos, v0, c0\r\n"
         "[-PS-]\r\n[-END-]\r\n");
    Seed("ShaderFuzz", "vertex.vsh",
         "vs.1.1\r\ndcl_position v0\r\ndcl_texcoord1 v7 ; uv\r\ndef c90, 1.0, -0.5, 2, 0\n"
         "m4x4 oPos, v0, c0\nmov a0.x, v7.x\nmad r1.xy, -c[a0.x + 20].wzyx, v7.y, c[3]\nmov oT0, c[5 + "
         "a0.x]\n");
    Seed("ShaderFuzz", "pixel.psh", "ps.1.1\ntex t0\nmul r0, t0, v0\n");
    // A font file to start from: one of the installed faces.
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    // The font seed is written only if that installed file opens.
    if (font)
        Seed("FontFuzz", "mono.ttf",
             std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
    Seed("ScriptedInputFuzz", "input.txt",
         "# comment\nframe 0 key press ESCAPE\nframe 2 text \"h\\\"i\\n\"\ntime 0.5 mouse move 10 20\n"
         "frame 3 mouse click left\nframe 4 wheel -2\nframe 5 focus lost\nframe 6 screenshot a.bmp\n"
         "frame 7 key down 0x1E\nframe 8 close\n");
    Seed("WaveFuzz", "tone.wav", BuildWaveFile(1, 22050, 16, {0, 0, 0x10, 0x20, 0xF0, 0xE0}));
    Seed("WaveFuzz", "stereo8.wav", BuildWaveFile(2, 11025, 8, {128, 128, 200, 50, 7}));

    Seed("TextFileFuzz", "plain.txt", "line one\r\nline two\nlast");
    // Begins with the little-endian UTF-16 byte-order mark FF FE.
    Seed("TextFileFuzz", "utf16.txt", std::vector<uint8_t>{0xFF, 0xFE, 'a', 0, '\n', 0, 0x0D, 0x01});
    std::vector<uint8_t> scrambled = {'s', 'e', 'c', 'r', 'e', 't', '\n', 'x'};
    // Scrambled in place by the game's own routine, then seeded under selector 3.
    ScrambleBytes(scrambled.data(), scrambled.size());
    Seed("TextFileFuzz", "scrambled.txt", Prefixed(3, scrambled));

    CXmlElement root;
    root.name = L"layout";
    root.AddAttribute(L"version", L"2");
    CXmlElement* window = root.AddChild(L"window");
    // The attribute and text hold <, >, & and quotes, so ToString has to escape them.
    window->AddAttribute(L"title", L"a <b> & \"c\"");
    window->text = L"text & more";
    window->AddChild(L"button")->AddAttribute(L"x", L"10");
    Seed("XmlFuzz", "layout.xml", plat::WideToAnsi(root.ToString()));

    CLexer lexer;
    lexer.AddKeyword(1, L"if", L"condition");
    lexer.AddSubtoken(0, 10, L"+", L"plus");
    // "+" and "++" share a prefix, so the longer subtoken is tested against the shorter.
    lexer.AddSubtoken(0, 11, L"++", L"increment");
    plat::BinaryWriter lw;
    lexer.Serialize(lw);
    Seed("LexerFuzz", "config.lex", Prefixed(1, lw.Buffer()));
    const std::string lexerText = "if (a ++ b) <<= \"s\\\"t\" 'c' '\\x41' 12.5e3f 0x1FuL\r\nwhile x;";
    Seed("LexerFuzz", "text.txt", Prefixed(0, std::vector<uint8_t>(lexerText.begin(), lexerText.end())));

    // Three values are set through the settings store. The file it keeps is read back and seeded.
    const std::filesystem::path config = fuzz::NativePath("seedconfig");
    plat::SettingsStore store(config);
    store.SetString(L"Software\\Vael", L"Text", L"a=b%c\n");
    store.SetDword(L"Software\\Vael", L"Number", 0x1234);
    store.SetString(L"Software\\Vael\\Sub", L"Empty", L"");
    std::ifstream in(store.FilePath(), std::ios::binary);
    Seed("SettingsFuzz", "settings.ini",
         std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

} // namespace

// Needs exactly one argument, the output folder; otherwise it exits with 2. The folder is made
// absolute before Setup, then the seed groups run in order.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vael-fuzz-seeds OUTDIR\n");
        return 2;
    }
    g_SeedRoot = std::filesystem::absolute(argv[1]);
    fuzz::Setup();
    Pictures();
    Models();
    Scripts();
    Texts();
    WriteGameSeeds([](const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
        Seed(target, name, bytes);
    });
    return 0;
}
