// A reviewer's work through the dispatcher where the case database itself must be looked at:
// bulk tagging past one statement's size, evidence-item ids that look like SQL, and the
// slow-query log's queue line that the review writers never write.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "case_fixture.h"
#include "db/repo/shot_tag_links.h"
#include "ipc/job.h"
#include "platform/dirs.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

class ReviewTest : public CaseTest {
 protected:
  void SetUp() override { open(); }

  //! Shots first..first+count-1 on the one file of a new video of evidence item project.
  void add_shots(int count, const std::string& project = "p1", int first = 1) {
    add_shots_to(app, db(), case_dir, count, project, first);
  }

 public:
  static void add_shots_to(App& a, Sqlite& d, const std::string& dir, int count, const std::string& project, int first) {
    ASSERT_TRUE(call(a, "case_save_project", {{"project", project_record(project, dir, "Item" + std::to_string(first))}}).ok);
    json file = {{"id", 0},      {"videoId", ""},     {"seqIndex", 0},         {"fileName", "clip.mp4"},
                 {"originFilepath", "/m/clip.mp4"},    {"inCaseFileName", ""},  {"hash", ""},
                 {"creationTime", ""}, {"location", ""}, {"embeddedLocation", ""}, {"codec", ""},
                 {"container", ""}, {"suggestedProcessing", ""}, {"actualProcessing", ""},
                 {"transcodedPath", ""}, {"createdMs", 0}};
    json video = {{"id", "v" + std::to_string(first)}, {"projectId", project}, {"sortSeq", 0}, {"name", "v"},
                  {"meaning", ""}, {"aspectRatio", ""}, {"resolution", ""}, {"position", 0}, {"done", false},
                  {"addedMs", 0}, {"files", json::array({file})}};
    const Reply added = call(a, "video_add", {{"project_id", project}, {"video", video}});
    ASSERT_TRUE(added.ok) << added.value.dump();
    const int64_t file_id = added.value["files"][0]["id"].get<int64_t>();
    ASSERT_TRUE(d.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(first + count - 1) + ") INSERT INTO shots (id, file_id, rel_path, time_secs, name, "
                       "created_ms, updated_ms) SELECT i, " + std::to_string(file_id) + ", 's' || i || '.png', i, 's', 0, 0 FROM n;")
                    .has_value())
        << d.errmsg();
  }
};

TEST_F(ReviewTest, BulkTaggingGoesPastOneStatementAndKeepsItsCounts) {
  constexpr int kShots = 1000;
  constexpr int kTags = 9;
  add_shots(kShots);
  json tags = json::array();
  for (int i = 0; i < kTags; ++i) tags.push_back(ok("tag_create", {{"name", "t" + std::to_string(i)}})["id"]);
  json shots = json::array();
  for (int i = 1; i <= kShots; ++i) shots.push_back(i);
  static_assert(kShots * kTags > 2 * kLinkInsertChunk, "the call needs several insert statements");

  const json args = {{"shot_ids", shots}, {"add_tag_ids", tags}, {"remove_tag_ids", json::array()}};
  EXPECT_EQ(ok("shot_tags_apply", args), (json{{"added", 9000}, {"removed", 0}, {"skipped", 0}, {"repinned", 1000}}));
  EXPECT_EQ(ok("shot_tags_apply", args), (json{{"added", 0}, {"removed", 0}, {"skipped", 9000}, {"repinned", 0}}));
  // Every shot got every tag, and the first tag of the dictionary as its primary one.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM shot_tag_links").value(), 9000);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM shot_tag_links WHERE is_primary=1 AND tag_id=" + tags[0].dump())
                .value(),
            1000);

  // A missing shot at the end of a long list undoes the statements already run.
  json with_missing = shots;
  with_missing.push_back(kShots + 1);
  const json more = ok("tag_create", {{"name", "more"}});
  const json refused = err("shot_tags_apply", {{"shot_ids", with_missing}, {"add_tag_ids", {more["id"]}},
                                              {"remove_tag_ids", tags}});
  EXPECT_EQ(refused["code"], "SHOT.NOT_FOUND");
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM shot_tag_links").value(), 9000);
}

TEST_F(ReviewTest, EvidenceItemIdsAreValuesNeverSql) {
  const std::vector<std::string> odd = {"p\"1\\", "') OR 1=1 --", "p\n2"};
  int first = 1;
  for (const auto& p : odd) {
    add_shots(1, p, first);
    ++first;
  }
  add_shots(1, "other", first);
  const json tag = ok("tag_create", {{"name", "t"}});
  ok("shot_tags_apply", {{"shot_ids", {1, 2, 3, 4}}, {"add_tag_ids", {tag["id"]}}, {"remove_tag_ids", json::array()}});
  for (size_t i = 0; i < odd.size(); ++i) {
    const json links = ok("shot_tags_map", {{"project_ids", {odd[i]}}})["links"];
    ASSERT_EQ(links.size(), 1u) << odd[i];
    EXPECT_EQ(links[0]["shotId"], i + 1) << odd[i];
  }
  EXPECT_EQ(ok("shot_tags_map", {{"project_ids", {"p\"1\\", "other"}}})["links"].size(), 2u);
  EXPECT_EQ(ok("shot_tags_map", {{"project_ids", json::array()}})["links"].size(), 4u);
}

// The review writers take the connection lock without a queue line, however long they waited
// for a pool thread; the key-image marks keep theirs.
TEST(ReviewQueueLine, ReviewWritersNeverLogTheirQueueTime) {
  IsolatedHome home;
  NullHost host;
  App app(host, 2, 1);  // one blocking thread: each job queues behind the work posted before it
  // On the manual clock from the start: a slow opening on a busy machine logs nothing either.
  ManualClock clock;
  app.case_db->clock = &clock;
  const std::string dir = home.root() + "/cases/c";
  ASSERT_TRUE(call(app, "case_open", {{"path", dir}}).ok);
  {
    auto d = open_case_db(case_db_path(dir), false);
    ASSERT_TRUE(d.has_value());
    ReviewTest::add_shots_to(app, *d, dir, 1, "p1", 1);
  }
  const std::string log_path = *private_temp_dir() + "/" + kSlowLogName;
  // Other work holds the pool's thread while 300 ms pass after the job was handed over.
  const auto queued = [&](const std::string& cmd, const json& args) {
    Gate other_work;
    app.runtime.post_blocking([&other_work] { (void)other_work.pass(); });
    const int reads = clock.reads();
    auto reply = std::async(std::launch::async, [&] { return call(app, cmd, args); });
    EXPECT_TRUE(wait_until([&] { return clock.reads() > reads; })) << cmd << " was not handed over";
    clock.advance(300ms);
    other_work.open();
    const Reply r = reply.get();
    EXPECT_TRUE(r.ok) << cmd << ": " << r.value.dump();
    return read_file_or_empty(log_path);
  };
  const std::vector<std::pair<std::string, json>> writers = {
      {"tag_create", {{"name", "a"}}},
      {"tag_update", {{"id", 1}, {"color", "#fff"}}},
      {"shot_tags_set", {{"shot_id", 1}, {"tag_ids", {1}}}},
      {"shot_tags_apply", {{"shot_ids", {1}}, {"add_tag_ids", {1}}, {"remove_tag_ids", json::array()}}},
      {"shot_tags_primary", {{"shot_id", 1}, {"tag_id", 1}}},
      {"shot_tags_clear", {{"shot_ids", {1}}}},
      {"tag_reorder", {{"ids", {1}}}},
      {"shot_caption_set", {{"shot_id", 1}, {"body", "c"}}},
      {"shot_note_upsert", {{"note", {{"shotId", 1}, {"body", "n"}}}}},
      {"shot_note_delete", {{"note_id", 2}}},
      {"shot_annotation_save", {{"shot_id", 1}, {"items", json::array()}}},
      {"tag_delete", {{"id", 1}}},
  };
  for (const auto& [cmd, args] : writers) EXPECT_EQ(queued(cmd, args), "") << cmd;
  EXPECT_NE(queued("shot_set_featured", {{"shot_id", 1}, {"featured", true}}).find("queue="), std::string::npos);
}

}  // namespace
}  // namespace qm::test
