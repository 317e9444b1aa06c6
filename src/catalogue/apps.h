// The compiled-in application catalogue: what the observer knows about an application
// identifier (display name, activity category, kind, whether it can hold calls), and the tables
// that decide meetings. Constant data and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace apps {

// Browser: the front tab is read. Editor, Ide, Terminal: coding-agent clients. The other kinds
// carry no behaviour of their own.
enum class AppKind : std::uint8_t {
  Editor = 0,
  Ide = 1,
  Xcode = 2,
  Terminal = 3,
  Document = 4,
  Slack = 5,
  Teams = 6,
  FileManager = 7,
  Browser = 8,
  Other = 9,
};

struct AppInfo {
  std::optional<std::string> name;      // absent: the caller uses the application's own name
  std::optional<std::string> category;  // absent for browsers, file managers and unknowns
  AppKind kind = AppKind::Other;
  bool meeting = false;                 // the application can hold calls
  bool operator==(const AppInfo&) const = default;
};

// One table row; an empty name or category means none.
struct CatalogueRow {
  std::string_view id;
  std::string_view name;
  std::string_view category;
  AppKind kind;
  bool meeting;
};

extern const std::array<CatalogueRow, 127> APP_CATALOGUE;
// Common Linux applications of which the catalogue above has no row of the same product, with the
// same columns, categories and kinds. Their identifiers are their desktop ids; the window classes
// and other names they show are mapped to them by observe::LINUX_APPS.
extern const std::array<CatalogueRow, 108> LINUX_CATALOGUE;
// Tried in order, against the identifier as given (not lower-cased).
extern const std::array<CatalogueRow, 2> APP_PREFIXES;
// The meeting applications, most preferred first.
extern const std::array<std::string_view, 18> MEETING_APPS;
// Words that mark a window title as a call.
extern const std::array<std::string_view, 5> MEETING_WORDS;

// Applications that the tables above do not know, from a source outside the catalogue (on Linux,
// the installed desktop entries): each identifier, exactly as spelled, with its answer. An
// object is never changed once published, so any thread may read it.
class ExtraApps {
 public:
  virtual ~ExtraApps() = default;
  virtual std::optional<AppInfo> find(std::string_view id) const = 0;
};

// Publishes the extra source that lookup() consults after the tables; null removes it. Safe from
// any thread: a lookup under way keeps the source it started with.
void set_extra_apps(std::shared_ptr<const ExtraApps> extra);

// The row of one application: the first row (APP_CATALOGUE, then LINUX_CATALOGUE) equal to the
// identifier or to its lower-cased form. None when no row is; a prefix row names no single
// application. A hash lookup.
const CatalogueRow* find_row(std::string_view id);

// The catalogue's answer: find_row's row, else the first prefix row, else the extra source's
// answer, else the default record. The catalogue wins where both know an identifier. Never
// fails; hash lookups, whatever the size of the tables.
AppInfo lookup(std::string_view id);

// Whether the identifier is, byte for byte, one of MEETING_APPS.
bool is_meeting_app(std::string_view id);

}  // namespace apps
