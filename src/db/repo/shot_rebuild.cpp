/*
 * Fills and mends the rows of `shots` from two sources. reconcile_project_shots walks the item's
 * screenshot folder, reads a file stem and a time out of each image name and stores one shot per
 * match. The functions for image sets start from `video_files` instead and work out each path from
 * where that file lies. In both routes rel_path is the key: the inserts lean on its uniqueness, so
 * a repeated run adds no second row for a path. Rows and folders are read to the end before the
 * writes that depend on them begin.
 */
#include "db/repo/shot_rebuild.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <set>

#include "db/repo/project_repo.h"
#include "db/repo/video_repo.h"
#include "lib/app_error.h"  // now_ms
#include "platform/paths.h"

namespace qm {

namespace {

// The extension of a file name: the text after its last point, none when that point is the
// first character (a hidden file's name) or there is none.
bool has_image_extension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  // Only A-Z is lowered, by hand, so the answer does not hang on the locale: "IMG.JPG" is compared
  // as "jpg".
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static constexpr std::array<std::string_view, 6> kExts = {"png", "jpg", "jpeg", "webp", "bmp", "gif"};
  return std::find(kExts.begin(), kExts.end(), ext) != kExts.end();
}

// What the recursion carries along: the device and inode of each folder already entered, and the
// paths found so far in the order of the walk.
struct Scan {
  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<std::string> out;
};

// Walks depth first. rel_prefix must be empty or end in "/", because names are appended to it
// directly.
void scan_folder(Scan& scan, const std::string& dir, const std::string& rel_prefix) {
  struct stat self{};
  // stat follows links, so a folder and a link to it give the same pair and the second visit
  // returns at once. Without this a link to a parent folder would recurse without end. The device
  // belongs to the key because inode numbers repeat between file systems.
  if (::stat(dir.c_str(), &self) != 0 || !scan.entered.emplace(self.st_dev, self.st_ino).second) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // The names are copied and the folder closed before any sub-folder is entered, so a deep tree
  // never holds more than one folder open. The copy is needed because the next readdir may
  // overwrite the entry.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  // A stable order: the file system's own listing order changes from one folder to the next.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = join_path(dir, name);
    struct stat st{};
    // The folder test comes before the extension test, so a folder called "a.png" is entered and
    // not listed as an image.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (name != ".thumbs") scan_folder(scan, path, rel_prefix + name + "/");
    } else if (has_image_extension(name)) {
      // The prefix handed down keeps the file system's own bytes; only the finished path is
      // converted, since the raw name is still needed to open sub-folders.
      std::string rel = to_valid_utf8(rel_prefix + name);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      scan.out.push_back(std::move(rel));
    }
  }
}

// The text of a decimal floating-point number as a file name writes it: an optional sign,
// digits with an optional fraction and exponent, or inf, infinity, nan in any letter case.
std::optional<double> parse_seconds(std::string_view t) {
  // The whole text must be a number: "12.5", ".5" and "5." are read, while "12s" and "1.5e" give
  // none. The sign is taken off first, so "-inf" works too, and is put back on the result at the
  // end.
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string lower(body);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  double v = 0;
  if (lower == "inf" || lower == "infinity") {
    v = std::numeric_limits<double>::infinity();
  } else if (lower == "nan") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
      ++i;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    // Digits are counted on both sides of the point together, so a lone "." or "e5" ends here.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      // An exponent mark needs at least one digit after its sign: "1e+" gives none, "1e+2" moves i
      // to the end of the text.
      size_t k = i + 1;
      if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
      const size_t start = k;
      while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k;
      if (k == start) return std::nullopt;
      i = k;
    }
    if (i != body.size()) return std::nullopt;
    // The C locale's reading: the program's own locale may use another decimal point.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l needs a terminated string, which a view does not promise. The form was checked
    // above, so no end pointer is asked for; hexadecimal text such as "0x10" has already been
    // refused at its "x".
    const std::string text(body);
    v = ::strtod_l(text.c_str(), nullptr, c_locale);
  }
  return negative ? -v : v;
}

// The components of base that path begins with removed; none when it does not lie below base.
std::optional<std::string> below(const std::string& path, const std::string& base) {
  // Whole components are compared, not characters, so "/c/work2" does not count as below
  // "/c/work". The pieces are views into path and base, which outlive them.
  std::vector<std::string_view> p, b;
  const auto split = [](std::string_view s, std::vector<std::string_view>& out) {
    // The root counts as a component of its own, which keeps "/a" and "a" from matching.
    if (s.starts_with('/')) out.emplace_back("/");
    for (size_t i = 0; i < s.size();) {
      const size_t end = std::min(s.find('/', i), s.size());
      const std::string_view piece = s.substr(i, end - i);
      // "." in the middle of a path counts for nothing, as a path iterator reads it.
      if (!piece.empty() && !(piece == "." && i != 0)) out.push_back(piece);
      // After the last piece end is the size of the text, so i passes it and the loop stops.
      i = end + 1;
    }
  };
  split(path, p);
  split(base, b);
  if (b.size() > p.size() || !std::equal(b.begin(), b.end(), p.begin())) return std::nullopt;
  std::string rest;
  // Each remaining component gets a "/" after it, so the result can be used as a prefix as it is:
  // "/c/w/shots" against "/c" gives "w/shots/", and two equal paths give an empty text.
  for (size_t i = b.size(); i < p.size(); ++i) {
    // The root piece is left over only when base has no components; it then adds just its slash,
    // so "/a" gives "/a/" and not "//a/".
    if (p[i] != "/") rest.append(p[i]);
    rest += '/';
  }
  return rest;
}

// "/" becomes empty; the callers add one "/" again before comparing, so a root folder still works
// as a prefix.
std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The name of the case's originals folder ("videos", or the legacy name when only it exists).
std::string originals_folder_name(const std::string& case_dir) {
  return last_component(originals_dir(case_dir)).value_or("videos");
}

// Where a video file lies: its copy in the case's originals folder when it has one, else the
// path it was added from.
std::string file_location(const std::string& case_root, const std::string& originals, const std::string& origin,
                          const std::string& in_case) {
  // A path built here starts with the case root and "/", so the callers' prefix tests accept it.
  // An origin path passes those tests only if it happens to lie there.
  if (!in_case.empty()) return case_root + "/" + originals + "/" + in_case;
  return origin;
}

}  // namespace

std::vector<std::string> scan_shot_images(const std::string& folder, const std::string& base) {
  Scan scan;
  // Paths below the base folder are written relative to it; any other keeps its whole path.
  std::string prefix = below(folder, base).value_or(folder.empty() || folder.ends_with('/') ? folder : folder + "/");
  scan_folder(scan, folder, prefix);
  // A member of a local is not moved by a plain return, so the move is written out to avoid
  // copying the list.
  return std::move(scan.out);
}

Result<std::vector<Shot>> reconcile_project_shots(Sqlite& db, const std::string& case_dir,
                                                  const std::string& project_id) {
  auto project = TRY(load_project(db, project_id));
  if (!project) return fail_uncoded(std::string("项目不存在"));
  const std::string work = resolve_case_path(case_dir, (project)->work_dir);
  const std::string shots_dir = resolve_case_path(case_dir, (project)->screenshot_dir);
  const std::string base = parent_path(work).value_or(work);
  const std::vector<std::string> files = scan_shot_images(shots_dir, base);

  const int64_t now = now_ms();
  {
    // The folder walk is over before the transaction opens, and the block ends it before the
    // closing read, which therefore sees committed rows.
    Transaction tx(db);
    TRY(tx.begin());
    for (const std::string& rel : files) {
      // A path without a separator also works: npos plus one wraps to 0 and the whole text is the
      // name.
      const std::string_view name = std::string_view(rel).substr(rel.find_last_of("/\\") + 1);
      const size_t at = name.find('@');
      if (at == std::string_view::npos) continue;
      const std::string_view after = name.substr(at + 1);
      const size_t dot = after.find_last_of('.');
      if (dot == std::string_view::npos) continue;
      const auto secs = parse_seconds(after.substr(0, dot));
      // A name that does not fit the pattern is passed over, so other images in the folder do not
      // stop the run.
      if (!secs) continue;
      int64_t file_id = 0;
      {
        auto st = db.prepare(
            "SELECT vf.id FROM video_files vf JOIN videos v ON v.id = vf.video_id WHERE v.project_id = ?1 "
            "AND vf.file_name LIKE ?2 ESCAPE '\\' LIMIT 1");
        // Trouble in this lookup skips the one image, while a failed insert below ends the whole
        // call.
        if (!st) continue;
        // The point right after the stem keeps "cam1" from matching "cam10.mp4", and the escaping
        // makes "_" or "%" in a stem stand for itself.
        st->bind(1, project_id).bind(2, like_literal(name.substr(0, at)) + ".%");
        auto row = st->step();
        if (!row || !*row) continue;
        auto id = st->get_int(0);
        if (!id) continue;
        file_id = *id;
      }
      // A path already stored only gets its file and time renewed; its name, timestamps and other
      // columns stay as they were.
      auto st = TRY(db.prepare(
          "INSERT INTO shots (file_id,rel_path,name,time_secs,created_ms,updated_ms) VALUES (?1,?2,?3,?4,?5,?5) "
          "ON CONFLICT(rel_path) DO UPDATE SET file_id=excluded.file_id,time_secs=excluded.time_secs"));
      st.bind(1, file_id).bind(2, rel).bind(3, name).bind(4, *secs).bind(5, now);
      TRY(st.run());
    }
    TRY(tx.commit());
  }
  return load_project_shots(db, project_id);
}

Result<int64_t> repair_shot_rel_paths(Sqlite& db, const std::string& case_dir,
                                      std::string_view video_id) {
  {
    // Only an image set's shots are their files; a recorded video's shots are frames of them.
    auto st = TRY(db.prepare("SELECT kind FROM videos WHERE id=?1"));
    st.bind(1, video_id);
    auto row = TRY(st.step());
    // An unknown id and a NULL kind also end here, with 0 and no error.
    if (!row || st.opt_text(0).value_or("") != "images") return 0;
  }
  // Stays empty when the lookup fails or finds nothing; then only files inside the case folder can
  // be given a path.
  std::optional<std::pair<std::string, std::string>> item;  // name, work folder
  if (auto st = db.prepare("SELECT p.name, p.work_dir FROM projects p JOIN videos v ON v.project_id = p.id "
                           "WHERE v.id = ?1")) {
    st->bind(1, video_id);
    auto row = st->step();
    if (row && *row) {
      auto name = st->get_text(0);
      auto work = st->get_text(1);
      if (name && work) item.emplace(std::move(*name), std::move(*work));
    }
  }
  struct Row {
    int64_t id;
    std::string origin, in_case;
  };
  // The select is read to the end first, because the updates below change the very table it reads.
  std::vector<Row> rows;
  {
    auto st = TRY(db.prepare(
        "SELECT s.id, COALESCE(vf.origin_filepath,''), COALESCE(vf.in_case_file_name,'') FROM shots s "
        "JOIN video_files vf ON vf.id = s.file_id WHERE vf.video_id = ?1"));
    st.bind(1, video_id);
    TRY(st.each([&](Stmt& r) -> DbResult {
      auto id = TRY(r.get_int(0));
      auto origin = TRY(r.get_text(1));
      auto in_case = TRY(r.get_text(2));
      rows.push_back({id, std::move(origin), std::move(in_case)});
      return {};
    }));
  }
  const std::string case_root = without_trailing_slashes(case_dir);
  const std::string case_prefix = case_root + "/";
  const std::string originals = originals_folder_name(case_dir);
  // Empty when there is no item. Every path starts with an empty text, so the loop must test item
  // before it tests this prefix.
  const std::string work_prefix = item ? without_trailing_slashes(item->second) + "/" : std::string();
  int64_t count = 0;
  for (const Row& r : rows) {
    const std::string path = file_location(case_root, originals, r.origin, r.in_case);
    std::string rel;
    if (path.starts_with(case_prefix)) {
      // The case folder is tried first, so a work folder inside it still gives case paths: with
      // case "/c", "/c/videos/a.png" becomes "videos/a.png". With work folder "/w" of an item
      // named "Set", "/w/a.png" becomes "Set/a.png".
      rel = path.substr(case_prefix.size());
    } else if (item && path.starts_with(work_prefix)) {
      rel = item->first + "/" + path.substr(work_prefix.size());
    } else {
      // A file in neither folder leaves its shot's path as stored and is not counted.
      continue;
    }
    auto st = TRY(db.prepare("UPDATE shots SET rel_path=?2 WHERE id=?1"));
    st.bind(1, r.id).bind(2, rel);
    TRY(st.run());
    ++count;
  }
  return count;
}

Result<int64_t> create_image_set_shots(Sqlite& db, const std::string& case_dir,
                                       std::string_view video_id) {
  const std::string case_root = without_trailing_slashes(case_dir);
  const std::string prefix = case_root + "/";
  struct File {
    int64_t id, seq;
    std::string origin, in_case;
  };
  std::vector<File> files;
  {
    auto st = TRY(db.prepare(
        "SELECT id, COALESCE(seq_index,0), COALESCE(origin_filepath,''), COALESCE(in_case_file_name,'') "
        "FROM video_files WHERE video_id=?1 ORDER BY seq_index ASC"));
    st.bind(1, video_id);
    TRY(st.each([&](Stmt& r) -> DbResult {
      auto id = TRY(r.get_int(0));
      auto seq = TRY(r.get_int(1));
      auto origin = TRY(r.get_text(2));
      auto in_case = TRY(r.get_text(3));
      files.push_back({id, seq, std::move(origin), std::move(in_case)});
      return {};
    }));
  }
  const int64_t now = now_ms();
  // The folder name is looked up only when there is a file to place.
  const std::string originals = files.empty() ? std::string() : originals_folder_name(case_dir);
  int64_t created = 0;
  for (const File& f : files) {
    const std::string location = file_location(case_root, originals, f.origin, f.in_case);
    // rel_path is relative to the case folder, so a file outside it gets no shot.
    if (location.size() < prefix.size() || !location.starts_with(prefix)) continue;
    const size_t slash = location.find_last_of('/');
    // A path already stored keeps its row untouched. The file's sequence number serves as the
    // time, so the file with sequence 3 is placed at 3.0.
    auto st = TRY(db.prepare(
        "INSERT INTO shots (file_id,rel_path,name,time_secs,created_ms,updated_ms) VALUES (?1,?2,?3,?4,?5,?5) "
        "ON CONFLICT(rel_path) DO NOTHING"));
    st.bind(1, f.id)
        .bind(2, location.substr(prefix.size()))
        .bind(3, slash == std::string::npos ? location : location.substr(slash + 1))
        .bind(4, static_cast<double>(f.seq))
        .bind(5, now);
    TRY(st.run());
    // Must follow the insert directly: it adds 1 for a new row and 0 when the path was already
    // there.
    created += db.changes();
  }
  return created;
}

// The lookup changes nothing and answers false on any trouble; once the transaction has begun, a
// failed delete is passed on as an error.
Result<bool> remove_image_set_shot(Sqlite& db, std::string_view rel_path) {
  int64_t file_id = 0;
  std::string video_id;
  {
    auto st = db.prepare(
        "SELECT s.file_id, v.id, v.kind FROM shots s JOIN video_files vf ON vf.id = s.file_id "
        "JOIN videos v ON v.id = vf.video_id WHERE s.rel_path = ?1");
    if (!st) return false;
    st->bind(1, rel_path);
    auto row = st->step();
    if (!row || !*row) return false;
    auto file = st->get_int(0);
    auto video = st->get_text(1);
    auto kind = st->get_text(2);
    if (!file || !video || !kind || *kind != "images") return false;
    file_id = *file;
    video_id = std::move(*video);
  }
  Transaction tx(db);
  TRY(tx.begin());
  // Serves both the integer id and the text keys; each statement given to it has exactly one
  // parameter.
  const auto run = [&db](const char* sql, const auto& value) -> DbResult {
    auto st = TRY(db.prepare(sql));
    st.bind(1, value);
    return st.run();
  };
  TRY(run("DELETE FROM video_files WHERE id=?1", file_id));
  // Deleting no row is not a failure, so this holds even if the shot already went with its file.
  TRY(run("DELETE FROM shots WHERE rel_path=?1", rel_path));
  // Counted after the file's row is gone and inside the same transaction: the last image leaves 0
  // and takes the set with it, while a set of two leaves 1 and stays.
  if (video_file_count(db, video_id).value_or(0) == 0) {
    TRY(run("DELETE FROM videos WHERE id=?1", video_id));
  }
  TRY(tx.commit());
  return true;
}

}  // namespace qm
