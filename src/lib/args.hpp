#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::bridge {

// Describes a JSON value the way the error texts of the bridge do
// ("integer `5`", "string \"x\"", "null", "map", …).
std::string describe_unexpected(const Json& value);

// Reads the fields of a record argument: from an object by field name or from
// an array by position. Errors are the bare reasons ("missing field `x`").
class RecordReader {
 public:
  RecordReader(const Json& value, std::string record_name, std::size_t field_count);
  Result<std::string> text(const char* field, std::size_t index) const;
  Result<bool> boolean(const char* field, std::size_t index) const;
  Result<std::int64_t> i64(const char* field, std::size_t index) const;
  // Set when the value is neither an object nor an array of the right length.
  std::optional<std::string> shape_error() const;

 private:
  Result<const Json*> field(const char* name, std::size_t index) const;
  const Json& value_;
  std::string record_name_;
  std::size_t field_count_;
};

// Decodes the arguments of one command request. Each accessor takes the value
// under its camelCase key and answers the complete rejection text on failure.
class Args {
 public:
  // body == nullptr means the request carried raw bytes instead of JSON.
  Args(std::string command, const Json* body);

  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<double> f64(const char* key) const;
  Result<std::optional<double>> optional_f64(const char* key) const;
  Result<std::uint32_t> u32(const char* key) const;
  Result<std::int64_t> i64(const char* key) const;
  Result<std::uint64_t> size(const char* key) const;
  Result<std::vector<double>> floats(const char* key) const;
  Result<std::map<std::string, std::string>> text_map(const char* key) const;

  // A record argument; `read` turns a RecordReader into the record.
  template <class Record, class Read>
  Result<Record> record(const char* key, const char* record_name, std::size_t field_count, Read read) const {
    auto raw = required(key);
    if (!raw) return Failure{raw.error()};
    RecordReader reader(**raw, record_name, field_count);
    if (auto shape = reader.shape_error()) return invalid(key, *shape);
    Result<Record> record = read(reader);
    if (!record) return invalid(key, record.error());
    return record;
  }

  const std::string& command() const { return command_; }

 private:
  Result<const Json*> required(const char* key) const;
  Result<const Json*> optional(const char* key) const;  // nullptr value: absent or null
  Failure invalid(const char* key, const std::string& reason) const;

  std::string command_;
  const Json* body_;
};

}  // namespace lasuro::bridge
