// Reads EMF and placeable WMF files back record by record, checking every size and count
// against the file (MS-EMF 2.3, MS-WMF 2.3): the property the metafile writers must keep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagelight::test {

struct TMetaRecord
{
    std::uint32_t Type = 0; // EMF record type, or WMF record function
    std::string_view Data;  // the whole record
    std::uint32_t U32(std::size_t at) const;
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
    std::uint16_t U16(std::size_t at) const;
    std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
};

struct TEMFFile
{
    std::int32_t Bounds[4] = {0, 0, 0, 0};
    std::int32_t Frame[4] = {0, 0, 0, 0};
    std::int32_t Device[2] = {0, 0};
    std::int32_t Micrometres[2] = {0, 0};
    std::uint16_t Handles = 0;
    std::vector<TMetaRecord> Records; // header and EOF included
};

struct TWMFFile
{
    std::int16_t Box[4] = {0, 0, 0, 0};
    std::uint16_t Inch = 0;
    std::uint16_t Objects = 0;
    std::uint32_t MaxRecord = 0;
    std::vector<TMetaRecord> Records; // after the 18-byte header, EOF included
};

// Empty text when the file reads back whole, else what is wrong (record index and reason).
// Besides the framing, the records the writers use are checked inside: point counts against
// record sizes, bitmap offsets and sizes against the record, pen style entries, object
// handles against the header's count, coordinates of WMF against 16 bits.
std::string WalkEMF(std::string_view file, TEMFFile& out);
std::string WalkWMF(std::string_view file, TWMFFile& out);

// Number of records of a type.
std::size_t CountRecords(const std::vector<TMetaRecord>& records, std::uint32_t type);

} // namespace pagelight::test
