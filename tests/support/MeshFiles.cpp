/*
 * Serialises raw model and material records byte by byte for fixtures: small helpers append
 * little-endian integers, float bits and NUL-terminated strings, and RawMesh::Bytes writes the
 * header, materials, counts, indices, per-vertex data, attributes, bones and end marker in one
 * fixed order.
 */
#include "support/MeshFiles.h"

#include <cstring>

namespace testsupport {

namespace {
void U8(std::vector<uint8_t>& b, uint8_t v) {
    b.push_back(v);
}
// Least significant byte first: 0x01020304 appends 04 03 02 01.
void U32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void F32(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(b, v);
}
void Str(std::vector<uint8_t>& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
} // namespace

std::vector<uint8_t> RawMaterial(const std::vector<std::string>& textures) {
    std::vector<uint8_t> b;
    for (int i = 0; i < 13; ++i)
        F32(b, i < 3 ? 1.0f : 0.0f);
    U32(b, 0);
    for (const auto& t : textures) {
        U8(b, 0);
        U8(b, 0);
        Str(b, t);
    }
    U8(b, 255);
    return b;
}

std::vector<uint8_t> RawMesh::Bytes() const {
    std::vector<uint8_t> b;
    U32(b, version);
    for (int i = 0; i < 12; ++i)
        F32(b, (i % 4 == 0) ? 1.0f : 0.0f);
    Str(b, "model");
    // A materialCount that is set is written as it is, while every record still follows, so the
    // count and the records can disagree.
    U32(b, uint32_t(materialCount < 0 ? int32_t(materials.size()) : materialCount));
    for (const auto& m : materials)
        b.insert(b.end(), m.begin(), m.end());
    // Only whole vertices count: seven position floats give a count of 2, and the seventh float is
    // never written.
    const uint32_t v = uint32_t(positions.size() / 3);
    U32(b, v);
    U32(b, uint32_t(indices.size() / 3));
    U32(b, uint32_t(bones.size()));
    U32(b, textureSets);
    U8(b, normalsFlag);
    for (float f : bounds)
        F32(b, f);
    for (uint32_t i : indices)
        U32(b, i);
    for (uint32_t i = 0; i < v; ++i) {
        for (int k = 0; k < 3; ++k)
            F32(b, positions[i * 3 + k]);
        if (normalsFlag == 1)
            for (int k = 0; k < 3; ++k)
                F32(b, i * 3 + k < normals.size() ? normals[i * 3 + k] : 0.0f);
        for (uint32_t t = 0; t < textureSets; ++t) {
            // Pairs are laid out per vertex, then per set: with two sets, vertex 1 set 1 reads
            // floats 6 and 7. Missing values become 0, and the stored v is 1 minus the in-memory
            // v.
            const size_t at = (size_t(i) * textureSets + t) * 2;
            F32(b, at < texCoords.size() ? texCoords[at] : 0.0f);
            F32(b, 1.0f - (at + 1 < texCoords.size() ? texCoords[at + 1] : 0.0f));
        }
    }
    for (uint32_t a : attributes)
        U32(b, a);
    for (const auto& bone : bones) {
        Str(b, bone.name);
        Str(b, bone.parent);
        U32(b, bone.skinBone);
        U32(b, uint32_t(bone.influences.size()));
        for (const auto& [vertex, weight] : bone.influences) {
            U32(b, vertex);
            F32(b, weight);
        }
    }
    U32(b, endMarker);
    return b;
}

} // namespace testsupport
