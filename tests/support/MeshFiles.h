// Writers of model and sequence files in forms the engine only reads: the raw model form (versions 210
// to 299) and sequences of older versions. Tests use them as fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RawMeshBone {
    std::string name, parent;
    uint32_t skinBone = 0;
    std::vector<std::pair<uint32_t, float>> influences;
};

// A raw model: materials as whole raw records (each already laid out), then the geometry.
struct RawMesh {
    uint32_t version = 215;
    std::vector<std::vector<uint8_t>> materials; // raw material records
    int32_t materialCount = -1;                  // -1: the number of records
    uint32_t textureSets = 0;
    uint8_t normalsFlag = 1;
    float bounds[6] = {0, 0, 0, 1, 1, 1}; // as stored: min x, min z, min y, max x, max z, max y
    std::vector<uint32_t> indices;
    std::vector<float> positions; // three per vertex
    std::vector<float> normals;   // three per vertex when the flag is 1
    std::vector<float> texCoords; // textureSets (u, v) pairs per vertex, v as in memory
    std::vector<uint32_t> attributes;
    std::vector<RawMeshBone> bones;
    uint32_t endMarker = 123123123;

    std::vector<uint8_t> Bytes() const;
};

// A raw material record: 13 colour floats (diffuse 1, others 0, power 0), two-sided 0, then the named
// textures (slot bytes 0, 0) and the end byte 255.
std::vector<uint8_t> RawMaterial(const std::vector<std::string>& textures);

} // namespace testsupport
