// Commands the page sends (or its unit tests fake) whose backend side is not built yet, by the
// area of the command table they will join. Building an area takes its commands off this list;
// page_commands.mjs fails while a name here is answered by the program or used by no page code.
export const pendingCommands = {
  'shot review': [
    'open_viewer_window',
    'shot_annotated_ids', 'shot_annotation_get', 'shot_annotation_save', 'shot_annotations_all', 'shot_caption_get',
    'shot_caption_set', 'shot_note_delete', 'shot_note_upsert', 'shot_notes_all', 'shot_notes_list',
    'shot_set_featured', 'shot_set_focus', 'shot_tags_apply', 'shot_tags_clear', 'shot_tags_map',
    'shot_tags_primary', 'shot_tags_set', 'viewer_target',
  ],
};

// Built-in commands the page sends knowing that the program refuses them for every window (the
// page ignores the failure), with the reason.
export const refusedCommands = {
  'plugin:window|set_title': 'the window titles are the program\'s own; the grant table allows no window to set them',
};
