/*
 * Reads typed values out of JSON and words each refusal in a fixed form. Args takes the arguments
 * of one command by key, RecordReader the fields of one record by name or by position; both lean
 * on the same small readers, which check the JSON type first and report a mismatch through
 * describe_unexpected. Args puts the key and the command in front of such a reason, while
 * RecordReader passes it on bare. Failures travel as results up to the caller.
 */
#include "lib/args.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

namespace lasuro::bridge {
namespace {

// A float as the JSON reader's messages print it: the shortest digits that
// read back as the same double, written plainly while the decimal point lies
// within 16 places of them (a whole number keeps ".0"), else in exponent form
// without "+" or leading zeros ("1e20", "1.5e-7").
std::string format_float(double value) {
  // These must leave early: their text has no exponent, and std::stoi below would throw on it.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  // The shortest scientific form of a double takes at most 24 characters, so the buffer always
  // suffices and ec is not consulted.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, end);  // "-d.ddde±XX"
  std::string sign;
  if (!scientific.empty() && scientific.front() == '-') {
    sign = "-";
    scientific.erase(scientific.begin());
  }
  auto e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  // std::stoi accepts the sign and leading zeros, so "+03" becomes 3 and "-07" becomes -7.
  int exponent = std::stoi(scientific.substr(e + 1));
  int length = static_cast<int>(digits.size());
  // The number equals 0.DIGITS times ten to the power of point. 12.5 is "1.25e+01": digits "125",
  // exponent 1, point 2.
  int point = exponent + 1;  // position of the decimal point after the first digit's place
  std::string text;
  // Whole numbers are filled up with zeros: 1500 has digits "15" and point 4, giving "1500.0".
  // 1e15 has point 16 and is still written out, 1e16 has 17 and is not. Zero arrives as "0e+00"
  // and gives "0.0".
  if (length <= point && point <= 16) {
    text = digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (0 < point && point <= 16) {
    // The point falls inside the digits here, as the case before took every length up to point:
    // "125" with point 2 gives "12.5".
    text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    // 0.00015 has digits "15" and point -3, so three zeros follow "0.". The smallest power of ten
    // written this way is 1e-5; 1e-6 has point -5 and takes the exponent form.
    text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (length == 1) {
    text = digits + "e" + std::to_string(point - 1);
  } else {
    // Back to one digit before the point, hence point - 1: 1.5e-7 has point -6 and gives "1.5e-7".
    text = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return sign + text;
}

// A text as the JSON reader quotes it in its messages: escapes for the quote,
// the backslash and control characters.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if ((static_cast<unsigned char>(c) < 0x20) || c == 0x7f) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string invalid_type(const Json& value, const std::string& expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + expected;
}

std::string invalid_value(const Json& value, const std::string& expected) {
  return "invalid value: " + describe_unexpected(value) + ", expected " + expected;
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<double> read_f64(const Json& value) {
  // Integers are numbers too, so 3 is accepted and read as 3.0.
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

// Whole numbers within [min, max]; a float is the wrong type, an integer out of
// range the wrong value.
template <class T>
Result<T> read_integer(const Json& value, const char* expected) {
  // Must come before the is_number_integer test, which is true for unsigned values as well;
  // reading a large one as int64_t would change it.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // For u32, 4294967295 passes and 4294967296 is refused.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(invalid_value(value, expected));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast below, which would turn -1 into the largest 64-bit
      // value.
      if (v < 0) return fail(invalid_value(value, expected));
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(invalid_value(value, expected));
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return fail(invalid_value(value, expected));
    }
    return static_cast<T>(v);
  }
  return fail(invalid_type(value, expected));
}

}  // namespace

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(value.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

RecordReader::RecordReader(const Json& value, std::string record_name, std::size_t field_count)
    : value_(value), record_name_(std::move(record_name)), field_count_(field_count) {}

// Call this before reading fields. It settles the length of an array, but for an object it answers
// no error without looking at the keys; a missing one shows up only in field.
std::optional<std::string> RecordReader::shape_error() const {
  if (value_.is_object()) return std::nullopt;
  if (value_.is_array()) {
    if (value_.size() < field_count_)
      return "invalid length " + std::to_string(value_.size()) + ", expected struct " + record_name_ + " with " +
             std::to_string(field_count_) + " elements";
    // Three fields and four elements give "invalid length 4, expected fewer elements in array".
    if (value_.size() > field_count_)
      return "invalid length " + std::to_string(value_.size()) + ", expected fewer elements in array";
    return std::nullopt;
  }
  return invalid_type(value_, "struct " + record_name_);
}

Result<const Json*> RecordReader::field(const char* name, std::size_t index) const {
  // The at call throws when index is out of range, so this relies on shape_error having matched
  // the length and on index staying below field_count_.
  if (value_.is_array()) return &value_.at(index);
  auto it = value_.find(name);
  // Only an absent key counts as missing. A null is handed on, and the typed reader then refuses
  // it as "invalid type: null".
  if (it == value_.end()) return fail(std::string("missing field `") + name + "`");
  return &*it;
}

Result<std::string> RecordReader::text(const char* name, std::size_t index) const {
  auto f = field(name, index);
  if (!f) return Failure{f.error()};
  return read_text(**f);
}

Result<bool> RecordReader::boolean(const char* name, std::size_t index) const {
  auto f = field(name, index);
  if (!f) return Failure{f.error()};
  if (!(*f)->is_boolean()) return fail(invalid_type(**f, "a boolean"));
  return (*f)->get<bool>();
}

Result<std::int64_t> RecordReader::i64(const char* name, std::size_t index) const {
  auto f = field(name, index);
  if (!f) return Failure{f.error()};
  return read_integer<std::int64_t>(**f, "i64");
}

Args::Args(std::string command, const Json* body) : command_(std::move(command)), body_(body) {}

// A null under "html" for command "x" reads: invalid args `html` for command `x`: invalid type:
// null, expected a string.
Failure Args::invalid(const char* key, const std::string& reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

Result<const Json*> Args::optional(const char* key) const {
  // A null body_ stands for a call that came with raw bytes, where no key can be looked up. That
  // is a failure even for an optional key.
  if (body_ == nullptr)
    return invalid(key, "command " + command_ + " expected a value for key " + key +
                            " but the IPC call used a bytes payload");
  // The null pointer inside a successful result means "no value". A body that is not an object, a
  // missing key and an explicit null all end there.
  if (!body_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = body_->find(key);
  if (it == body_->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<const Json*> Args::required(const char* key) const {
  if (body_ == nullptr)
    return invalid(key, "command " + command_ + " expected a value for key " + key +
                            " but the IPC call used a bytes payload");
  auto it = body_->is_object() ? body_->find(key) : body_->end();
  // A body that is not an object is reported like a missing key. A null value does count as
  // present here, unlike in optional.
  if (!body_->is_object() || it == body_->end())
    return invalid(key, "command " + command_ + " missing required key " + key);
  return &*it;
}

// Declares raw and value in the calling method, so it fits once per scope. The failure from
// required already names key and command and is returned as it is; only the reader's reasons still
// need invalid.
#define LASURO_TAKE_REQUIRED(key)          \
  auto raw = required(key);                \
  if (!raw) return Failure{raw.error()};   \
  const Json& value = **raw;

Result<std::string> Args::text(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  auto r = read_text(value);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::optional<std::string>> Args::optional_text(const char* key) const {
  auto raw = optional(key);
  if (!raw) return Failure{raw.error()};
  // The outer result tells failure from success, the inner optional tells absent from present, so
  // a missing key is a success without a value.
  if (*raw == nullptr) return std::optional<std::string>{};
  auto r = read_text(**raw);
  if (!r) return invalid(key, r.error());
  return std::optional<std::string>(std::move(r).value());
}

Result<double> Args::f64(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  auto r = read_f64(value);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::optional<double>> Args::optional_f64(const char* key) const {
  auto raw = optional(key);
  if (!raw) return Failure{raw.error()};
  if (*raw == nullptr) return std::optional<double>{};
  auto r = read_f64(**raw);
  if (!r) return invalid(key, r.error());
  return std::optional<double>(*r);
}

Result<std::uint32_t> Args::u32(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  auto r = read_integer<std::uint32_t>(value, "u32");
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::int64_t> Args::i64(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  auto r = read_integer<std::int64_t>(value, "i64");
  if (!r) return invalid(key, r.error());
  return r;
}

// Reads 64 bits unsigned, yet the message calls the expected type "usize".
Result<std::uint64_t> Args::size(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  auto r = read_integer<std::uint64_t>(value, "usize");
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::vector<double>> Args::floats(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  if (!value.is_array()) return invalid(key, invalid_type(value, "a sequence"));
  std::vector<double> out;
  out.reserve(value.size());
  // One element that is not a number refuses the whole list, and the reason does not say which. An
  // empty array gives an empty vector.
  for (const auto& element : value) {
    auto r = read_f64(element);
    if (!r) return invalid(key, r.error());
    out.push_back(*r);
  }
  return out;
}

Result<std::map<std::string, std::string>> Args::text_map(const char* key) const {
  LASURO_TAKE_REQUIRED(key)
  if (!value.is_object()) return invalid(key, invalid_type(value, "a map"));
  std::map<std::string, std::string> out;
  // One value that is not a string refuses the whole map; the reason names the argument's key, not
  // the entry's.
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto r = read_text(it.value());
    if (!r) return invalid(key, r.error());
    out[it.key()] = std::move(r).value();
  }
  return out;
}

#undef LASURO_TAKE_REQUIRED

}  // namespace lasuro::bridge
