// Records read from a byte stream: whatever reads must write, read back whole and write the same bytes
// again (a save that cannot be loaded, or that changes on every save, loses the player's game).
#pragma once

#include "FuzzSupport.h"

#include "platform/Binary.h"

#include <memory>

namespace fuzz {

// `read(T&, plat::BinaryReader&)` gives false (or throws plat::ReadError) to refuse the input;
// `write(T&, plat::BinaryWriter&)` writes the record. T is made fresh for every read. With
// `keepsOnRefusal` a refused input must leave the record as it was.
template <class T, class ReadRecord, class WriteRecord>
void RecordRoundTrip(const uint8_t* data, size_t size, ReadRecord read, WriteRecord write,
                     bool keepsOnRefusal = false) {
    auto first = std::make_unique<T>();
    plat::BinaryReader ar(data, size);
    bool accepted = false;
    try {
        accepted = read(*first, ar);
    } catch (const plat::ReadError&) {
    }
    if (!accepted) {
        if (keepsOnRefusal) {
            T fresh;
            plat::BinaryWriter expected, actual;
            write(fresh, expected);
            write(*first, actual);
            if (expected.Buffer() != actual.Buffer())
                Broken("a refused record changed what it was read into");
        }
        return;
    }
    plat::BinaryWriter out;
    write(*first, out);
    auto second = std::make_unique<T>();
    plat::BinaryReader back(out.Buffer());
    try {
        if (!read(*second, back)) Broken("a record that read cannot be read back");
    } catch (const plat::ReadError&) {
        Broken("a record that read cannot be read back");
    }
    if (!back.AtEnd()) Broken("a written record is not read to its end");
    plat::BinaryWriter again;
    write(*second, again);
    if (again.Buffer() != out.Buffer()) Broken("a record changed on its round trip");
}

} // namespace fuzz
