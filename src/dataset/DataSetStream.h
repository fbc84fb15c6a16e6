// The dataset stream format: field definitions followed by all records, optionally enciphered as
// a whole with RC4 under a text key (empty key = plain).
//
//   magic 0x12345678 (VarUInt) | field count | per field: type, flags (VarUInt), name (String)
//   | record count | per record every field's value in field order
//
// VarUInt: 7-bit groups, least significant first, bit 7 set on all but the last byte.
// VarInt:  a >= 0 as VarUInt 2a, a < 0 as VarUInt 2|a|+1.   String: VarUInt length + bytes.
// Values: Integer VarInt, AnsiString String, Double 8 bytes LE, Currency 8 bytes LE (1/10000).
// Readers also accept Int64 (VarInt), UnicodeString (UTF-8 String) and Single (4 bytes LE).
// Null state is not stored: every field of a loaded record is set.
#pragma once

#include "dataset/MemDataSet.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// "Cannot load dataset" (wrong magic or key, corrupt counts) and "Stream read error" (the data
// ends early) are raised with this class; dataset rule violations keep EDatasetException.
class EDatasetStreamError : public EDataSetError {
public:
    using EDataSetError::EDataSetError;
};

// Whether the stream format holds values of the type (Integer, Int64, AnsiString, UnicodeString,
// Single, Double, Currency); a field of any other type cannot be stored in a dataset file.
bool StreamHoldsType(TMemAnyType type);

// Writing primitives (also used by the tests and the CLI).
void WriteVarUInt(std::vector<std::uint8_t> &out, std::uint64_t value);
void WriteVarInt(std::vector<std::uint8_t> &out, std::int64_t value);
void WriteString(std::vector<std::uint8_t> &out, std::string_view text);

// Reads from a byte range; every read checks what remains.
class TDatasetReader {
public:
    explicit TDatasetReader(std::span<const std::uint8_t> data) : FData(data) {}
    std::uint64_t ReadVarUInt();
    std::int64_t ReadVarInt();
    std::string ReadString();
    void ReadBytes(void *target, std::size_t count);
    std::size_t Remaining() const { return FData.size() - FPos; }
    std::size_t Position() const { return FPos; }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// Reads a dataset from `data`. `out` receives the new dataset at once, so after a failure the
// caller still has the records read before the bad one (or an empty dataset); the error passes on.
void LoadDataset(std::span<const std::uint8_t> data, const std::string &key, IMemDataSetPtr &out);
// Reads the rest of the stream (from its position to its end).
void LoadDataset(std::istream &stream, const std::string &key, IMemDataSetPtr &out);
IMemDataSetPtr LoadDatasetFromBytes(std::span<const std::uint8_t> data, const std::string &key);

// Writes the dataset; fields of types without an encoding stop with an internal error.
void SaveDataset(std::vector<std::uint8_t> &out, const IMemDataSetPtr &dataSet, const std::string &key);
void SaveDataset(std::ostream &stream, const IMemDataSetPtr &dataSet, const std::string &key);
std::vector<std::uint8_t> SaveDatasetToBytes(const IMemDataSetPtr &dataSet, const std::string &key);

// Reads the whole file. Writers replace files atomically (SaveDatasetToFile), so a reader sees the
// old or the new content, never a mix.
void LoadDatasetFromFile(const std::string &fileName, const std::string &key, IMemDataSetPtr &out);
// The same for a file that holds one dataset and nothing else: bytes after its last record are
// refused ("Cannot load dataset: N bytes follow the last record").
void LoadDatasetFromWholeFile(const std::string &fileName, const std::string &key, IMemDataSetPtr &out);
// Writes the file atomically (platform::WriteFileAtomically: file and folder synced), so a failed
// save never leaves a half-written or emptied dataset file; a replaced file keeps its permissions.
void SaveDatasetToFile(const std::string &fileName, const IMemDataSetPtr &dataSet, const std::string &key);
