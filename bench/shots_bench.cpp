// Helper of bench/shots.bench.sh: builds a case through the program's own case code with one
// evidence item ("Item1", shots in "Item1/shots/raw") holding COUNT shots of one video
// (`make CASE COUNT`), and prints what the plain client needs to run the same listing: the
// statement of the item's shots (`sql`) and the case passphrase (`passphrase`).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/case_db.h"
#include "db/case_files.h"
#include "db/case_open.h"
#include "db/case_snapshot.h"
#include "db/repo/project_repo.h"
#include "db/repo/shot_repo.h"
#include "db/repo/shot_write.h"
#include "db/repo/video_write.h"

namespace {

int make(const std::string& dir, int count) {
  qm::CaseDb db;
  if (auto r = qm::open_case_connection(db, dir); !r) {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), r.error().detail.c_str());
    return 1;
  }
  auto snap = qm::read_case_snapshot(*db.conn, "shots", dir);
  if (!snap) {
    std::fprintf(stderr, "%s\n", snap.error().detail.c_str());
    return 1;
  }
  qm::Project p;
  p.id = "p1";
  p.case_id = snap->info.id;
  p.name = "Item1";
  p.work_dir = dir + "/Item1";
  p.screenshot_dir = dir + "/Item1/shots";
  p.out_dir = dir + "/Item1/output";
  p.video_sort = p.setting = p.annotate = p.dedup = qm::json::object();
  qm::Video v;
  v.id = "v1";
  v.name = "clip";
  v.files.push_back({.seq_index = 0, .file_name = "clip.mp4", .origin_filepath = "/media/clip.mp4"});
  v.files.back().duration = 600.0;
  std::string failure;
  if (auto r = qm::save_project(*db.conn, dir, p); !r) failure = r.error().detail;
  if (failure.empty()) {
    if (auto r = qm::video_add(*db.conn, dir, "p1", v); !r) failure = r.error().detail;
  }
  if (failure.empty()) {
    const int64_t file_id = *db.conn->query_int("SELECT id FROM video_files").value();
    qm::Transaction tx(*db.conn);
    (void)tx.begin();
    for (int i = 0; i < count && failure.empty(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "clip@%06d.png", i);
      qm::Shot s;
      s.file_id = file_id;
      s.rel_path = std::string("Item1/shots/raw/") + name;
      s.name = name;
      s.time_secs = i * 0.04;
      s.layout = R"({"crop":null,"scale":1})";
      s.created_ms = 1700000000000 + i;
      if (auto r = qm::upsert_shot(*db.conn, s); !r) failure = r.error().detail;
    }
    if (failure.empty()) {
      if (auto r = tx.commit(); !r) failure = r.error().detail;
    }
  }
  qm::close_case(db);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return make(argv[2], std::atoi(argv[3]));
  if (mode == "sql") {
    std::printf("%s\n", qm::project_shots_sql().c_str());
    return 0;
  }
  if (mode == "passphrase") {
    std::printf("%s\n", qm::case_db_passphrase().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: shots_bench make CASE COUNT | sql | passphrase\n");
  return 2;
}
