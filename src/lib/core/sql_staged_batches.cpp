#include "lib/core/sql_staged_batches.hpp"

#include <malloc.h>

#include <exception>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/core/pieces.hpp"
#include "lib/core/sql_requests.hpp"

namespace lasuro::sql {

namespace {

// The bytes of a batch's pieces, read in order as one text without being
// joined; a character cut between two pieces is read whole.
class PiecesIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  PiecesIterator() = default;
  PiecesIterator(const std::vector<std::string>* pieces, std::size_t piece) : pieces_(pieces), piece_(piece) { skip_empty(); }

  reference operator*() const { return (*pieces_)[piece_][at_]; }
  PiecesIterator& operator++() {
    if (++at_ == (*pieces_)[piece_].size()) {
      ++piece_;
      at_ = 0;
      skip_empty();
    }
    return *this;
  }
  PiecesIterator operator++(int) {
    PiecesIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const PiecesIterator& other) const { return piece_ == other.piece_ && at_ == other.at_; }
  bool operator!=(const PiecesIterator& other) const { return !(*this == other); }

 private:
  void skip_empty() {
    while (piece_ < pieces_->size() && (*pieces_)[piece_].empty()) ++piece_;
  }

  const std::vector<std::string>* pieces_ = nullptr;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

// Reads a batch request ({"db": …, "statements": [{query, values}, …]}) one
// entry at a time: each entry becomes a document of its own, checked and
// then dropped or run, so the request of hundreds of megabytes never exists
// as one document (which took several times its text). As in a document, a
// key given twice counts with its last value: only the last "statements"
// runs, and an entry of an earlier one refuses nothing.
class BatchRequestReader : public nlohmann::json_sax<Json> {
 public:
  // Hands each entry of the last "statements" to `run` once the text was
  // read whole and found sound by a reader without one.
  BatchRequestReader(std::size_t run_occurrence, const StatementRunner* run)
      : run_occurrence_(run_occurrence), run_(run) {}

  bool sound = true;              // the text is JSON and an object
  bool db_is_text = false;        // "db" holds a text (the last one given)
  std::string db;
  std::size_t occurrences = 0;    // how often "statements" was given
  std::optional<Json> not_a_list; // the last "statements", when it is no list
  std::size_t entries = 0;        // the entries of the last "statements"
  std::optional<std::string> refused;  // the first refused entry of the last "statements"
  std::optional<std::string> failed;   // what stopped a run

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t& value) override { return scalar(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (skipping_ == 0 && level_ == Level::Request && building_.empty()) key_ = std::move(name);
    else if (!building_.empty()) entry_key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    sound = false;
    return false;
  }

 private:
  enum class Level { Outside, Request, Statements, Done };

  bool scalar(Json value) {
    if (skipping_ > 0) return true;
    if (!building_.empty()) {
      add(std::move(value));
      return true;
    }
    switch (level_) {
      case Level::Outside:
        sound = false;
        return false;
      case Level::Request:
        request_value(value);
        return true;
      case Level::Statements:
        return entry_done(value);
      case Level::Done:
        return true;
    }
    return true;
  }

  bool open(Json container) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (!building_.empty()) {
      building_.push_back(add(std::move(container)));
      return true;
    }
    switch (level_) {
      case Level::Outside:
        if (!container.is_object()) {
          sound = false;
          return false;
        }
        level_ = Level::Request;
        return true;
      case Level::Request:
        if (key_ == "statements" && container.is_array()) {
          start_statements();
          level_ = Level::Statements;
          return true;
        }
        request_value(container);
        skipping_ = 1;
        return true;
      case Level::Statements:
        entry_ = std::move(container);
        building_.push_back(&entry_);
        return true;
      case Level::Done:
        return true;
    }
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    if (!building_.empty()) {
      building_.pop_back();
      if (!building_.empty()) return true;
      Json entry = std::move(entry_);
      entry_ = Json();
      return entry_done(entry);
    }
    level_ = level_ == Level::Statements ? Level::Request : Level::Done;
    return true;
  }

  // A value of the request object itself (a container arrives empty: only
  // its kind is needed).
  void request_value(const Json& value) {
    if (key_ == "db") {
      db_is_text = value.is_string();
      db = db_is_text ? value.get<std::string>() : std::string();
    } else if (key_ == "statements") {
      start_statements();
      not_a_list = value;
    }
  }

  void start_statements() {
    ++occurrences;
    not_a_list.reset();
    entries = 0;
    refused.reset();
  }

  Json* add(Json value) {
    Json& container = *building_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& slot = container[entry_key_];
    slot = std::move(value);
    return &slot;
  }

  bool entry_done(const Json& entry) {
    ++entries;
    if (refused) return true;
    auto checked = batch_entry(entry);
    if (!checked) {
      refused = checked.error();
      return true;
    }
    if (run_ == nullptr || occurrences != run_occurrence_) return true;
    auto ran = (*run_)(*checked->first, *checked->second);
    if (ran) return true;
    failed = ran.error();
    return false;
  }

  const std::size_t run_occurrence_;
  const StatementRunner* run_;
  Level level_ = Level::Outside;
  int skipping_ = 0;
  std::string key_;
  std::string entry_key_;
  Json entry_;
  std::vector<Json*> building_;
};

}  // namespace

// The pieces are kept as they came, not joined: a joined text would be
// copied each time it grew, and is read across the pieces just the same.
// A batch's bytes count against the bound until it is freed, whoever frees it.
struct StagedBatches::Batch {
  Batch(StagedBatches& owner, std::string db) : owner(owner), db(std::move(db)) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() {
    std::lock_guard lock(owner.bytes_mutex_);
    owner.bytes_ -= bytes;
  }

  // False when the bytes would take all batches past the bound.
  bool add(std::string_view piece) {
    {
      std::lock_guard lock(owner.bytes_mutex_);
      if (piece.size() > owner.limits_.max_bytes - owner.bytes_) return false;
      owner.bytes_ += piece.size();
      bytes += piece.size();
    }
    if (!piece.empty()) pieces.emplace_back(piece);
    return true;
  }

  StagedBatches& owner;
  const std::string db;
  std::vector<std::string> pieces;
  std::size_t bytes = 0;
};

StagedBatches::StagedBatches(StagingLimits limits) : limits_(limits), held_(limits.idle) {}
StagedBatches::~StagedBatches() = default;

void StagedBatches::drop_all() { held_.drop_all(); }

void StagedBatches::drop_for(const std::string& db) {
  held_.end_where([&db](const std::string&, const Batch& batch) { return batch.db == db; });
}

std::size_t StagedBatches::held_bytes() {
  std::lock_guard lock(bytes_mutex_);
  return bytes_;
}

void StagedBatches::on_piece_taken(std::function<void()> hook) { held_.on_taken(std::move(hook)); }

// Reads the joined pieces as a batch request and runs it; the batch is
// stored only if nothing ended it before the commit.
Result<Unit> StagedBatches::run_last(HeldPieces<Batch>::Hold& hold, std::string& out, const BatchRun& run) {
  const Batch& batch = *hold;
  const PiecesIterator begin(&batch.pieces, 0);
  const PiecesIterator end(&batch.pieces, batch.pieces.size());
  // Read whole first: nothing runs unless the whole text is a sound request,
  // and it is refused for the same reason as when it came in one piece.
  BatchRequestReader checked(0, nullptr);
  Json::sax_parse(begin, end, &checked);
  if (!checked.sound) return fail(kBadRequestText);
  // The batch runs on the file its first piece named, which a close knew it by.
  if (!checked.db_is_text || checked.db != batch.db) return fail(kBadPieceText);
  if (checked.occurrences == 0) return fail(statements_refusal(nullptr));
  if (checked.not_a_list) return fail(statements_refusal(&*checked.not_a_list));
  if (checked.refused) return fail(*checked.refused);
  const bool empty = checked.entries == 0;
  if (empty && !held_.finish(hold)) return fail(kStagedBatchUnknownText);
  const std::size_t run_occurrence = checked.occurrences;
  return run(batch.db, empty, [&](const StatementRunner& statement) -> Result<Unit> {
    BatchRequestReader reader(run_occurrence, &statement);
    Json::sax_parse(begin, end, &reader);
    if (reader.failed) return fail(*reader.failed);
    // The text was read soundly a moment ago and has not changed since.
    if (!reader.sound) return fail(kBadRequestText);
    // The page went away (or the file was closed) while the statements ran:
    // they are taken back instead of committed.
    if (!held_.finish(hold)) return fail(kStagedBatchUnknownText);
    return Unit{};
  }, out);
}

namespace {

// The batch a piece names by its id, if any: every piece but the first.
std::optional<std::string> named_batch(const Json& options) {
  if (!options.is_object()) return std::nullopt;
  auto piece = options.find("piece");
  if (piece != options.end() && *piece == "first") return std::nullopt;
  auto id = options.find("id");
  if (id == options.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// Gives the memory of a batch of hundreds of megabytes back to the system:
// freed in many pieces, it would otherwise stay with the process.
void give_back_memory() { malloc_trim(0); }

}  // namespace

Result<Unit> StagedBatches::answer_piece_into(const std::string& command, const Json& options, std::string_view bytes,
                                              std::string& out, const BatchRun& run) {
  try {
    const auto piece = piece_named(options);
    const char* name = piece == Piece::First ? "db" : "id";
    auto named = options.is_object() ? options.find(name) : Json::const_iterator();
    if (command != "batch" || !piece || named == options.end() || !named->is_string()) {
      // A refused piece ends the batch it names: a later piece must not
      // complete it with a gap in its text.
      if (auto id = named_batch(options)) held_.end(*id);
      return fail(kBadPieceText);
    }
    if (*piece == Piece::Abandon) {
      held_.end(named->get<std::string>());
      out += "null";
      return Unit{};
    }

    std::string id;
    HeldPieces<Batch>::Hold hold;
    if (*piece == Piece::First) {
      std::tie(id, hold) = held_.open(*this, named->get<std::string>());
    } else {
      id = named->get<std::string>();
      hold = held_.take(id);
      if (!hold) return fail(kStagedBatchUnknownText);
    }
    // Whatever fails from here lets go of the hold, which ends the batch.
    if (!hold->add(bytes)) return fail(kStagedBatchTooLargeText);
    if (*piece != Piece::Last) {
      if (!held_.put_back(hold)) return fail(kStagedBatchUnknownText);
      out += *piece == Piece::First ? Json(id).dump() : "null";
      return Unit{};
    }
    auto ran = run_last(hold, out, run);
    hold.reset();
    give_back_memory();
    return ran;
  } catch (const std::exception& error) {
    return fail(std::string("Interner Fehler des SQL-Plugins: ") + error.what());
  }
}

}  // namespace lasuro::sql
