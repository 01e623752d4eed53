// Opening a large case through the command dispatcher (`case_open`: open, key, configure,
// check the schema, read the whole snapshot and answer it as JSON) beside the same reads done
// with plain SQL on a fresh SQLCipher connection, in one run.
//
// The case: 200 evidence items holding 5,000 videos (25 each, one file each), with a few
// watermarks, overrides, templates and notes. It is made once in a temporary folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "db/case_files.h"
#include "ipc/dispatcher.h"
#include "ipc/app_state.h"
#include "platform/host.h"

namespace {

using namespace qm;

constexpr int kItems = 200;
constexpr int kVideosPerItem = 25;

// Members are destroyed in reverse order of declaration, so host, which app is built over, is
// declared before it and outlives it.
struct Fixture {
  std::string root;
  std::string case_dir;
  NullHost host;
  std::unique_ptr<App> app;

  Fixture() {
    // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
    // writable buffer, and tmpl holds the real path afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qm-case-open-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    std::filesystem::create_directories(root + "/tmp");
    // Set only after the benchmark's own root was chosen from the original temporary directory,
    // and before the App exists, so nothing the App does can see the old value.
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);  // the slow-query log goes here
    // The folder is only named here; make_case() passes it to the first `case_open`. The non-ASCII
    // name takes UTF-8 paths through the whole run.
    case_dir = root + "/案件";
    app = std::make_unique<App>(host);
  }
  ~Fixture() {
    // Members would otherwise be destroyed after this body, with the folder already gone, so the
    // App is ended first. The error_code overload keeps a failed removal from throwing out of a
    // destructor.
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Turns the dispatcher's callback into a blocking call: the responder fulfils a promise and
  // get() waits for it, whether the answer comes during dispatch_command or later from another
  // thread. The responder has to be called exactly once, since get() waits for the first answer
  // and a second set_value would throw.
  Reply call(const std::string& cmd, json args) {
    // Shared because a promise cannot be copied: this way the lambda can be, and the promise lives
    // as long as any copy of the responder.
    auto done = std::make_shared<std::promise<Reply>>();
    auto fut = done->get_future();
    InvokeMessage msg;
    msg.cmd = cmd;
    msg.payload = std::move(args);
    msg.responder = Responder([done](Reply r) { done->set_value(std::move(r)); });
    if (!dispatch_command(*app, msg)) std::abort();
    return fut.get();
  }

  // Fills the case in two steps: the command creates it and is closed again, then a direct
  // connection inserts the rows in bulk. The rows name their case by the literal id 'case-1'.
  void make_case() {
    if (!call("case_open", {{"path", case_dir}}).ok) std::abort();
    call("case_close", json::object());
    auto db = open_case_db(case_db_path(case_dir), false);
    if (!db) std::abort();
    // Everything goes into one script and one transaction, so SQLite commits once instead of once
    // for each of the more than 10,000 inserts.
    std::string sql = "BEGIN;";
    for (int w = 1; w <= 3; ++w) {
      sql += "INSERT INTO watermarks (id,case_id,label,sort_seq,created_ms) VALUES (" + std::to_string(w) +
             ",'case-1','wm" + std::to_string(w) + "'," + std::to_string(w) + ",0);";
    }
    for (int n = 0; n < 50; ++n) {
      sql += "INSERT INTO case_notes (case_id,note_date,author,content,created_ms,updated_ms) VALUES "
             "('case-1','2024-01-01','律师','备忘内容 " + std::to_string(n) + "',0,0);";
    }
    // Runs on across all items, giving files the ids 1 to 5,000, while the video number v starts
    // again at 0 in each item.
    int file_id = 1;
    for (int i = 0; i < kItems; ++i) {
      const std::string p = "p" + std::to_string(i);
      sql += "INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,setting,created_ms,updated_ms) "
             "VALUES ('" + p + "','case-1','证据" + std::to_string(i) + "','" + p + "','" + p + "/shots','" + p +
             "/output','{\"layout\":{\"cols\":2,\"rows\":3},\"quality\":85}',0,0);";
      sql += "INSERT INTO project_watermarks (project_id,watermark_id,visible,updated_ms) VALUES ('" + p + "',1,1,0);";
      sql += "INSERT INTO watermark_templates (project_id,label,text,created_ms) VALUES ('" + p + "','t','文字',0);";
      for (int v = 0; v < kVideosPerItem; ++v) {
        // The item's id is part of the video's id, which keeps it unique over the case: video 7 of
        // item 3 is "p3v7".
        const std::string vid = p + "v" + std::to_string(v);
        sql += "INSERT INTO videos (id,project_id,sort_seq,name,added_ms) VALUES ('" + vid + "','" + p + "'," +
               std::to_string(v) + ",'录像 " + std::to_string(v) + "',0);";
        sql += "INSERT INTO video_files (id,video_id,seq_index,file_name,origin_filepath,size_bytes,hash,duration,"
               "width,height,codec,created_ms) VALUES (" + std::to_string(file_id++) + ",'" + vid +
               "',0,'clip.mp4','/media/evidence/" + vid + "/clip.mp4',123456789,"
               "'9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08',61.5,1920,1080,'h264',0);";
      }
    }
    sql += "COMMIT;";
    if (!db->exec(sql)) std::abort();
  }
};

// Benchmark functions receive only their State, so main() hands them the shared case through this
// pointer before it runs them.
Fixture* g_fixture = nullptr;

// Only the `case_open` round trip is timed. Measuring the answer, freeing it and closing the case
// happen while the clock is paused, and the close makes the next pass open the case anew.
void BM_case_open(benchmark::State& state) {
  Fixture& f = *g_fixture;
  size_t bytes = 0;
  for (auto _ : state) {
    Reply r = f.call("case_open", {{"path", f.case_dir}});
    if (!r.ok) std::abort();
    state.PauseTiming();
    bytes = r.value.dump().size();
    r = Reply{};  // freeing the answer is the caller's cost, not the open's
    f.call("case_close", json::object());
    state.ResumeTiming();
  }
  state.counters["videos"] = static_cast<double>(kItems * kVideosPerItem);
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

// The same reads with the engine's own interface: a fresh connection keyed with the same
// passphrase, each statement prepared once, every row stepped and its columns copied out.
struct Query {
  // Owned by the Query: prepared in the constructor, finalised in the destructor, and reused by
  // each run() in between.
  sqlite3_stmt* st = nullptr;
  Query(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  }
  ~Query() { sqlite3_finalize(st); }
  // Runs with one bound text; calls row() on each row after copying its columns.
  template <class Row>
  void run(const std::string* bind, size_t& cells, Row row) {
    // A statement that has been stepped refuses new bindings until it is reset, so this comes
    // before the bind and lets one statement serve every item or video.
    sqlite3_reset(st);
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the bound string must
    // stay unchanged until the stepping is over.
    if (bind) sqlite3_bind_text(st, 1, bind->data(), static_cast<int>(bind->size()), SQLITE_STATIC);
    std::string sink;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const int n = sqlite3_column_count(st);
      for (int c = 0; c < n; ++c) {
        // A NULL column gives a null pointer: it is counted as a cell but not copied. Numbers are
        // converted to text here, and sink keeps its capacity from one cell to the next.
        if (const auto* t = sqlite3_column_text(st, c)) sink.assign(reinterpret_cast<const char*>(t));
        ++cells;
      }
      row(st);
    }
  }
  void run(const std::string* bind, size_t& cells) {
    run(bind, cells, [](sqlite3_stmt*) {});
  }
};

// Needs a current row whose column 0 is not NULL, because a string cannot be built from a null
// pointer. The copy is needed as SQLite's text is valid only until the next step.
std::string first_text(sqlite3_stmt* st) { return reinterpret_cast<const char*>(sqlite3_column_text(st, 0)); }

// Opening, keying, preparing, reading and closing are all inside the timed loop; only the path and
// the passphrase are worked out beforehand.
void BM_plain_sql(benchmark::State& state) {
  Fixture& f = *g_fixture;
  const std::string path = case_db_path(f.case_dir);
  const std::string pass = case_db_passphrase();
  size_t cells = 0;
  for (auto _ : state) {
    // Starts at zero in each pass, so the counter reports the cells of one pass and not their sum.
    cells = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    // The key has to be set before anything reads the database. A wrong key shows up at the first
    // prepare, which reads the schema and aborts on failure.
    sqlite3_key_v2(db, "main", pass.data(), static_cast<int>(pass.size()));
    {
      // The statements live in an inner block so that they are finalised before sqlite3_close,
      // which refuses to close a connection that still has open statements.
      Query info(db, "SELECT id,name,alias,case_number,case_number_2,case_type,law_firm,lawyer,opposing_party,"
                     "applicant,applicant_role,third_party,court,amount,status,opened_at,closed_at,remark,"
                     "copy_videos_to_case,last_active_project_id,created_ms,updated_ms FROM case_info LIMIT 1");
      Query projects(db, "SELECT id,case_id,name,current_video_id,work_dir,screenshot_dir,out_dir,scale_counter,"
                         "video_sort,setting,annotate,dedup,remark,created_ms,updated_ms FROM projects");
      Query videos(db, "SELECT id,project_id,COALESCE(kind,'video'),sort_seq,name,meaning,aspect_ratio,resolution,"
                       "position,done,added_ms FROM videos WHERE project_id=?1 ORDER BY sort_seq");
      Query files(db, "SELECT id,video_id,seq_index,file_name,size_bytes,hash,hash_ms,creation_time,file_created_ms,"
                      "location,embedded_location,duration,bitrate,width,height,codec,container,"
                      "suggested_processing,actual_processing,origin_filepath,in_case_file_name,created_ms,"
                      "modified_ms,transcoded_path,transcoded_ms FROM video_files WHERE video_id=?1 ORDER BY seq_index");
      Query overrides(db, "SELECT project_id,watermark_id,visible,position,x,y,scale,rotation,font_size,font_effect,"
                          "opacity,bg_enabled,updated_ms FROM project_watermarks WHERE project_id=?1 ORDER BY watermark_id");
      Query templates(db, "SELECT id,project_id,label,text,position,x,y,scale,rotation,font_size,font_effect,opacity,"
                          "sort_seq,created_ms FROM watermark_templates WHERE project_id=?1 ORDER BY sort_seq,id");
      Query marks(db, "SELECT id,case_id,label,template,enabled,position,x,y,scale,rotation,font_size,font_effect,"
                      "opacity,bg_enabled,sort_seq,created_ms FROM watermarks WHERE case_id=?1 ORDER BY sort_seq,id");
      Query notes(db, "SELECT id,case_id,note_date,author,content,created_ms,updated_ms FROM case_notes "
                      "WHERE case_id=?1 ORDER BY id DESC");
      // Read first because the watermark and note queries further down are bound to this id.
      std::string case_id;
      info.run(nullptr, cells, [&](sqlite3_stmt* st) { case_id = first_text(st); });
      std::vector<std::string> items;
      projects.run(nullptr, cells, [&](sqlite3_stmt* st) { items.push_back(first_text(st)); });
      // Ids are collected before the dependent query runs, so this loop makes 200 video runs and
      // 5,000 file runs. The file rows alone, with 25 columns each, add 125,000 cells.
      for (const auto& p : items) {
        std::vector<std::string> vids;
        videos.run(&p, cells, [&](sqlite3_stmt* st) { vids.push_back(first_text(st)); });
        for (const auto& v : vids) files.run(&v, cells);
      }
      marks.run(&case_id, cells);
      for (const auto& p : items) {
        overrides.run(&p, cells);
        templates.run(&p, cells);
      }
      notes.run(&case_id, cells);
    }
    sqlite3_close(db);
  }
  state.counters["cells"] = static_cast<double>(cells);
}

// Wall-clock time is used because call() blocks on a future: the CPU time of the calling thread
// would leave out work done on other threads.
BENCHMARK(BM_case_open)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_plain_sql)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Built before the benchmarks run, so creating the case is in no measurement. It lives until
  // main() returns, which keeps g_fixture valid for every run.
  Fixture f;
  f.make_case();
  g_fixture = &f;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
