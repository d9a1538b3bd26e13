// The demo's persons files: the hero in "00.Heroes.bin" and the persons of each scene folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CPerson;

// Writes them below `root` (the archivable data root) through the person record writer. Needs the demo's
// person templates in memory (WriteDemoTables). Throws std::runtime_error when a file cannot be written.
void WriteDemoPersons(const std::filesystem::path& root);

// A person of a template as creation makes it, standing at (x, 0, z) with that heading, full hit points.
std::unique_ptr<CPerson> DemoPerson(int32_t templateId, int32_t id, float x, float z, float yaw);
// One persons file below `root` ("1Scenes\\<scene>\\00.Persons2.bin" style path).
void WritePersons(const std::filesystem::path& root, const std::string& dataPath,
                  const std::vector<std::unique_ptr<CPerson>>& persons);
