// The schema steps of the case database, in the order they were introduced. Never edit a
// step that has shipped: databases in the field stand at every version between 0 and 29.
#include <array>

#include "db/migrate.h"

namespace qm {

namespace {

// The base tables. Deletes run down from case_info through projects and videos to video_files by
// ON DELETE CASCADE, which SQLite obeys only on connections with foreign keys switched on. Two
// unique pairs shape the writing code: (project_id, sort_seq) forces video_reorder to park videos
// before placing them, and (video_id, seq_index) is the key video_add updates files by. In
// project_watermarks the settings may be NULL, so a row can override some of them and leave the
// others open. current_video_id and last_active_project_id are plain text without a reference, so
// deleting their target does not clear them.
constexpr const char* kStep1 = R"SQL(
CREATE TABLE case_info (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  alias TEXT DEFAULT '',
  case_number TEXT DEFAULT '',
  case_number_2 TEXT DEFAULT '',
  case_type TEXT DEFAULT '',
  law_firm TEXT DEFAULT '',
  lawyer TEXT DEFAULT '',
  opposing_party TEXT DEFAULT '',
  court TEXT DEFAULT '',
  amount TEXT DEFAULT '',
  status TEXT DEFAULT '',
  opened_at TEXT DEFAULT '',
  closed_at TEXT DEFAULT '',
  remark TEXT DEFAULT '',
  last_active_project_id TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES case_info(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  current_video_id TEXT DEFAULT '',
  work_dir TEXT NOT NULL,
  screenshot_dir TEXT NOT NULL,
  out_dir TEXT NOT NULL,
  scale_counter INTEGER NOT NULL DEFAULT 1,
  video_sort TEXT NOT NULL DEFAULT '{"by":"manual","dir":1}',
  assemble TEXT NOT NULL DEFAULT '{}',
  annotate TEXT NOT NULL DEFAULT '{}',
  compress TEXT NOT NULL DEFAULT '{}',
  dedup TEXT NOT NULL DEFAULT '{}',
  remark TEXT DEFAULT '',
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX idx_projects_case ON projects(case_id);
CREATE TABLE videos (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  sort_seq INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  meaning TEXT NOT NULL DEFAULT '',
  aspect_ratio TEXT DEFAULT '',
  resolution TEXT DEFAULT '',
  position REAL NOT NULL DEFAULT 0,
  done INTEGER NOT NULL DEFAULT 0,
  added_ms INTEGER NOT NULL,
  UNIQUE(project_id, sort_seq)
);
CREATE INDEX idx_videos_project ON videos(project_id);
CREATE TABLE video_files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  video_id TEXT NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
  seq_index INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  path TEXT NOT NULL,
  size_bytes INTEGER,
  hash TEXT DEFAULT '',
  hash_ms INTEGER,
  creation_time TEXT DEFAULT '',
  file_created_ms INTEGER,
  location TEXT DEFAULT '',
  embedded_location TEXT DEFAULT '',
  duration REAL,
  bitrate REAL,
  width INTEGER,
  height INTEGER,
  codec TEXT DEFAULT '',
  copied INTEGER NOT NULL DEFAULT 0,
  copied_path TEXT DEFAULT '',
  created_ms INTEGER NOT NULL,
  UNIQUE(video_id, seq_index)
);
CREATE INDEX idx_video_files_video ON video_files(video_id);
CREATE TABLE watermarks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  case_id TEXT NOT NULL REFERENCES case_info(id) ON DELETE CASCADE,
  label TEXT NOT NULL DEFAULT '',
  template TEXT NOT NULL DEFAULT '{律所} {律师} 案号：{案号} 视频：{视频名} @{秒}s',
  enabled INTEGER NOT NULL DEFAULT 1,
  position TEXT NOT NULL DEFAULT 'bottom-right',
  x REAL,
  y REAL,
  scale REAL NOT NULL DEFAULT 1.0,
  rotation REAL NOT NULL DEFAULT 0,
  font_size INTEGER NOT NULL DEFAULT 28,
  font_effect TEXT NOT NULL DEFAULT '{}',
  opacity REAL NOT NULL DEFAULT 1.0,
  bg_enabled INTEGER NOT NULL DEFAULT 1,
  sort_seq INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL
);
CREATE INDEX idx_watermarks_case ON watermarks(case_id);
CREATE TABLE project_watermarks (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  watermark_id INTEGER NOT NULL REFERENCES watermarks(id) ON DELETE CASCADE,
  visible INTEGER,
  position TEXT,
  x REAL,
  y REAL,
  scale REAL,
  rotation REAL,
  font_size INTEGER,
  font_effect TEXT,
  opacity REAL,
  bg_enabled INTEGER,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (project_id, watermark_id)
);
CREATE TABLE watermark_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  label TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  position TEXT NOT NULL DEFAULT 'bottom-left',
  x REAL,
  y REAL,
  scale REAL NOT NULL DEFAULT 1.0,
  rotation REAL NOT NULL DEFAULT 0,
  font_size INTEGER NOT NULL DEFAULT 24,
  font_effect TEXT NOT NULL DEFAULT '{}',
  opacity REAL NOT NULL DEFAULT 1.0,
  sort_seq INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL
);
CREATE TABLE shots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  video_name TEXT DEFAULT '',
  time_secs REAL,
  note TEXT DEFAULT '',
  voice_rel_path TEXT,
  voice_ms INTEGER,
  layout TEXT,
  wm_fixed TEXT,
  wm_applied TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
)SQL";

// Notes go with their case. note_date is text and may be empty or NULL, so created_ms is the
// column that is sure to hold a time.
constexpr const char* kStep2 = R"SQL(
CREATE TABLE case_notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  case_id TEXT NOT NULL REFERENCES case_info(id) ON DELETE CASCADE,
  note_date TEXT DEFAULT '',
  author TEXT DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX idx_case_notes_case ON case_notes(case_id);
)SQL";

// The column has no default, so files stored before this step hold NULL and readers must allow for
// it. SQLite would refuse NOT NULL here without a default that is not NULL.
constexpr const char* kStep3 = "ALTER TABLE video_files ADD COLUMN modified_ms INTEGER;";

// IF EXISTS matters because no step in this list creates these objects: a database built from step
// 1 passes through unchanged. The triggers go along with the table, since one left behind that
// still wrote to it would make writes to shots fail.
constexpr const char* kStep4 = R"SQL(
DROP TRIGGER IF EXISTS shots_ai;
DROP TRIGGER IF EXISTS shots_ad;
DROP TRIGGER IF EXISTS shots_au;
DROP TABLE IF EXISTS shots_fts;
)SQL";

// NULL means the shot is live. Step 16 copies only such rows into its new table, which has no
// deleted_at, so shots marked here end at that step.
constexpr const char* kStep5 = "ALTER TABLE shots ADD COLUMN deleted_at INTEGER;";

// A plain text link with no foreign key, empty for older shots. It lasts until step 16, which ties
// shots to a file instead; dropping the old table there takes this index with it.
constexpr const char* kStep6 = R"SQL(
ALTER TABLE shots ADD COLUMN video_id TEXT DEFAULT '';
CREATE INDEX idx_shots_video ON shots(project_id, video_id);
)SQL";

// Another column that step 16 does not carry over, so it exists only in databases between versions
// 7 and 15.
constexpr const char* kStep7 = "ALTER TABLE shots ADD COLUMN logic_pos REAL;";
// Unlike logic_pos, this one is copied by step 16. Older shots hold NULL, which code collecting a
// shot's files has to skip.
constexpr const char* kStep8 = "ALTER TABLE shots ADD COLUMN thumb_rel_path TEXT;";
// No SQL, but the slot must stay: steps are found by position, and without it
// migration_step_sql(10) would answer the text of step 11.
constexpr const char* kStep9 = "";

// A file that was there before has '' as its path but NULL as its time, so "none" takes a
// different form in each column.
constexpr const char* kStep10 = R"SQL(
ALTER TABLE video_files ADD COLUMN transcoded_path TEXT DEFAULT '';
ALTER TABLE video_files ADD COLUMN transcoded_ms INTEGER;
)SQL";

// The default '' satisfies NOT NULL for existing items but is not JSON, unlike the '{}' of the
// option columns in step 1. SQL that looks inside must test json_valid first, as step 27 does.
constexpr const char* kStep11 = "ALTER TABLE projects ADD COLUMN setting TEXT NOT NULL DEFAULT '';";
// An empty slot that holds its number, like step 9.
constexpr const char* kStep12 = "";

// The default fills existing rows with '', but the columns still accept an explicit NULL, so a
// test for "not set" has to cover both.
constexpr const char* kStep13 = R"SQL(
ALTER TABLE video_files ADD COLUMN container TEXT DEFAULT '';
ALTER TABLE video_files ADD COLUMN suggested_processing TEXT DEFAULT '';
ALTER TABLE video_files ADD COLUMN actual_processing TEXT DEFAULT '';
)SQL";

// Existing files start with '' in both new columns. Step 15 then fills origin_filepath from path,
// while no step fills in_case_file_name; video_remove looks only for names that are not empty, so
// it finds no copy for such a row until one is written. Copying into the case is off for existing
// cases.
constexpr const char* kStep14 = R"SQL(
ALTER TABLE video_files ADD COLUMN origin_filepath TEXT DEFAULT '';
ALTER TABLE video_files ADD COLUMN in_case_file_name TEXT DEFAULT '';
ALTER TABLE case_info ADD COLUMN copy_videos_to_case INTEGER NOT NULL DEFAULT 0;
)SQL";

// The file's path moves into origin_filepath before its column goes: a database that never
// stood at version 14 while the program ran would otherwise lose where its videos are.
constexpr const char* kStep15 = R"SQL(
UPDATE video_files SET origin_filepath = path
  WHERE COALESCE(origin_filepath, '') = '' AND COALESCE(path, '') <> '';
ALTER TABLE video_files DROP COLUMN path;
ALTER TABLE video_files DROP COLUMN copied;
ALTER TABLE video_files DROP COLUMN copied_path;
)SQL";

// Shots move from "evidence item + video name" to the physical file they were taken from.
// A shot without a recorded time keeps its place at the start of the file rather than
// stopping every later open of the case.
constexpr const char* kStep16 = R"SQL(
CREATE TABLE shots_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL REFERENCES video_files(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL UNIQUE,
  thumb_rel_path TEXT,
  voice_rel_path TEXT,
  voice_ms INTEGER,
  time_secs REAL NOT NULL,
  name TEXT NOT NULL,
  note TEXT DEFAULT '',
  layout TEXT,
  wm_fixed TEXT,
  wm_applied TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
INSERT INTO shots_new (id, file_id, rel_path, thumb_rel_path, voice_rel_path, voice_ms, time_secs,
                       name, note, layout, wm_fixed, wm_applied, created_ms, updated_ms)
SELECT id, fid, rel_path, thumb_rel_path, voice_rel_path, voice_ms, COALESCE(time_secs, 0),
       name, note, layout, wm_fixed, wm_applied, created_ms, updated_ms
FROM (
  SELECT s.*, (
    SELECT vf.id FROM video_files vf JOIN videos v ON v.id = vf.video_id
    WHERE v.project_id = s.project_id
      AND vf.file_name LIKE replace(replace(replace(COALESCE(s.video_name, ''), '\', '\\'), '%', '\%'), '_', '\_') || '.%' ESCAPE '\'
    LIMIT 1
  ) AS fid
  FROM shots s
  WHERE s.deleted_at IS NULL
)
WHERE fid IS NOT NULL;
DROP TABLE shots;
ALTER TABLE shots_new RENAME TO shots;
CREATE INDEX idx_shots_file_id ON shots(file_id);
)SQL";

// The unique indexes carry the rules. Tag names differ by more than ASCII case, so "Road" and
// "road" clash. A shortcut is unique only where one is set, so many tags may have none. A shot has
// at most one primary tag and one caption; SQLite checks this row by row, so the old primary must
// be cleared before another is set. shot_annotations has the shot as its key and so holds one row
// per shot. The links need their own index on tag_id because their primary key starts with
// shot_id.
constexpr const char* kStep17 = R"SQL(
CREATE TABLE shot_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '',
  shortcut INTEGER,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_shot_tags_name ON shot_tags(name COLLATE NOCASE);
CREATE UNIQUE INDEX idx_shot_tags_shortcut ON shot_tags(shortcut) WHERE shortcut IS NOT NULL;
CREATE TABLE shot_tag_links (
  shot_id INTEGER NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES shot_tags(id) ON DELETE CASCADE,
  is_primary INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (shot_id, tag_id)
);
CREATE INDEX idx_shot_tag_links_tag ON shot_tag_links(tag_id);
CREATE UNIQUE INDEX idx_shot_tag_links_primary ON shot_tag_links(shot_id) WHERE is_primary = 1;
CREATE TABLE shot_notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  shot_id INTEGER NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  kind TEXT NOT NULL DEFAULT 'note',
  body TEXT NOT NULL,
  author TEXT NOT NULL DEFAULT '',
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX idx_shot_notes_shot ON shot_notes(shot_id, kind, created_ms);
CREATE UNIQUE INDEX idx_shot_notes_caption ON shot_notes(shot_id) WHERE kind = 'caption';
CREATE TABLE shot_annotations (
  shot_id INTEGER PRIMARY KEY REFERENCES shots(id) ON DELETE CASCADE,
  items TEXT NOT NULL DEFAULT '{"v":1,"items":[]}',
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
)SQL";

// A shot's old inline note becomes its note in the notes table (unless it already has one)
// instead of vanishing with the column.
constexpr const char* kStep18 = R"SQL(
INSERT INTO shot_notes (shot_id, kind, body, author, created_ms, updated_ms)
SELECT s.id, 'note', s.note, '', s.created_ms, s.updated_ms FROM shots s
WHERE trim(COALESCE(s.note, '')) <> ''
  AND NOT EXISTS (SELECT 1 FROM shot_notes n WHERE n.shot_id = s.id AND n.kind = 'note');
ALTER TABLE shots DROP COLUMN note;
)SQL";

// The default marks existing notes as internal, and the update then lifts the captions out. The
// default does not look at kind, so a caption inserted later has to name its purpose itself.
constexpr const char* kStep19 = R"SQL(
ALTER TABLE shot_notes ADD COLUMN purpose TEXT NOT NULL DEFAULT 'internal';
UPDATE shot_notes SET purpose = 'evidence' WHERE kind = 'caption';
)SQL";

// Only the short name is covered by a unique index; long names may repeat or stay empty.
constexpr const char* kStep20 = "ALTER TABLE shot_tags ADD COLUMN name_long TEXT NOT NULL DEFAULT '';";
// No unique index limits this flag, so many shots may be featured at once, unlike the single
// primary tag of a shot.
constexpr const char* kStep21 = "ALTER TABLE shots ADD COLUMN featured INTEGER NOT NULL DEFAULT 0;";

// Empty text stands for "not set" in both columns, and NOT NULL spares readers a second case.
constexpr const char* kStep22 = R"SQL(
ALTER TABLE shots ADD COLUMN focus_purpose TEXT NOT NULL DEFAULT '';
ALTER TABLE shots ADD COLUMN focus_note TEXT NOT NULL DEFAULT '';
)SQL";

// Duplicates must go first, or creating the unique index would fail. The newest note of each shot
// and purpose stays, with the higher id deciding a tie: notes 4 and 7 updated at 100 and note 5 at
// 90 rank 7, 4, 5, so only 7 is kept. Captions are outside both the delete and the index. From
// here on a second note for the same purpose has to update the first one.
constexpr const char* kStep23 = R"SQL(
DELETE FROM shot_notes WHERE id IN (
  SELECT id FROM (
    SELECT id, ROW_NUMBER() OVER (PARTITION BY shot_id, purpose ORDER BY updated_ms DESC, id DESC) AS rn
    FROM shot_notes WHERE kind = 'note'
  ) WHERE rn > 1
);
CREATE UNIQUE INDEX idx_shot_notes_one_per_purpose ON shot_notes(shot_id, purpose) WHERE kind='note';
)SQL";

// One image file is enough to turn the whole video into 'images', even beside files of other
// types. The pattern must match the end of the name: "A.JPG" counts, "a.jpg.mp4" does not. Later
// saves through video_add keep the kind of an existing video, so what is set here lasts.
constexpr const char* kStep24 = R"SQL(
ALTER TABLE videos ADD COLUMN kind TEXT NOT NULL DEFAULT 'video';
UPDATE videos SET kind = 'images' WHERE id IN (
  SELECT video_id FROM video_files
  WHERE lower(file_name) LIKE '%.png' OR lower(file_name) LIKE '%.jpg'
     OR lower(file_name) LIKE '%.jpeg' OR lower(file_name) LIKE '%.webp'
     OR lower(file_name) LIKE '%.bmp' OR lower(file_name) LIKE '%.gif'
);
)SQL";

// Categories are drawn from shot_tags, so deleting a tag removes it from videos as well as from
// shots. The primary key allows each tag once per video.
constexpr const char* kStep25 = R"SQL(
CREATE TABLE IF NOT EXISTS video_categories (
  video_id TEXT NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES shot_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (video_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_video_categories_video ON video_categories(video_id);
)SQL";

// Named values per file, one for each name, so writing a name again must update its row. They hang
// on the file's row id and go when video_add drops the file's sequence number from the list.
constexpr const char* kStep26 = R"SQL(
CREATE TABLE IF NOT EXISTS video_file_trust (
  file_id INTEGER NOT NULL REFERENCES video_files(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (file_id, name)
);
CREATE INDEX IF NOT EXISTS idx_video_file_trust_file ON video_file_trust(file_id);
)SQL";

// Drafts move out of the items' settings. Only settings that are JSON are looked into: the
// empty default of an item that never had settings would otherwise stop the step for good.
// (CASE, unlike AND, is sure to skip json_extract on text that is not JSON.)
constexpr const char* kStep27 = R"SQL(
CREATE TABLE IF NOT EXISTS document_drafts (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  model TEXT NOT NULL,
  schema_version INTEGER NOT NULL DEFAULT 1,
  revision INTEGER NOT NULL DEFAULT 1,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS document_draft_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  model TEXT NOT NULL,
  saved_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_doc_history_project ON document_draft_history(project_id, saved_ms DESC);
INSERT OR IGNORE INTO document_drafts (project_id, model, schema_version, revision, updated_ms)
SELECT id, json_extract(setting, '$.doc'), 1, 1, updated_ms FROM projects
WHERE CASE WHEN setting IS NOT NULL AND json_valid(setting)
           THEN json_extract(setting, '$.doc') IS NOT NULL ELSE 0 END;
UPDATE projects SET setting = json_remove(setting, '$.doc')
WHERE CASE WHEN setting IS NOT NULL AND json_valid(setting)
           THEN json_extract(setting, '$.doc') IS NOT NULL ELSE 0 END;
)SQL";

// Existing cases get '' in these columns, in line with the other descriptive fields of case_info.
constexpr const char* kStep28 = R"SQL(
ALTER TABLE case_info ADD COLUMN applicant TEXT DEFAULT '';
ALTER TABLE case_info ADD COLUMN applicant_role TEXT DEFAULT '';
ALTER TABLE case_info ADD COLUMN third_party TEXT DEFAULT '';
)SQL";

// The work of step 29 is done in code after the last step (stored shot paths made relative).
constexpr const char* kStep29 = "";

// The position is the version: step k sits at index k - 1, so new steps go at the end. The length
// comes from kSchemaVersion, which has to rise together with the list. One entry too many does not
// compile, but one too few does and leaves a null pointer in the last slot, from which no
// string_view may be made.
constexpr std::array<const char*, kSchemaVersion> kSteps = {
    kStep1,  kStep2,  kStep3,  kStep4,  kStep5,  kStep6,  kStep7,  kStep8,  kStep9,  kStep10,
    kStep11, kStep12, kStep13, kStep14, kStep15, kStep16, kStep17, kStep18, kStep19, kStep20,
    kStep21, kStep22, kStep23, kStep24, kStep25, kStep26, kStep27, kStep28, kStep29,
};

}  // namespace

// The view points at a string literal, so it stays valid for the life of the program and needs no
// copy.
std::string_view migration_step_sql(int k) {
  // Out of range gives an empty view, the same answer as for steps without SQL such as 9, 12 and
  // 29, so emptiness alone does not tell a caller that the steps have ended.
  if (k < 1 || k > kSchemaVersion) return {};
  return kSteps[static_cast<size_t>(k - 1)];
}

}  // namespace qm
