// Commands the page sends (or its unit tests fake) whose backend side is not built yet, by the
// area of the command table they will join. Building an area takes its commands off this list;
// page_commands.mjs fails while a name here is answered by the program or used by no page code.
export const pendingCommands = {
  'shots and capture': [
    'capture_region', 'capture_screen', 'image_set_create_shots', 'shot_remove', 'shot_remove_image_set',
    'shot_repair_rel_paths', 'shot_search', 'shot_set_thumb', 'shot_set_voice', 'shot_set_watermarks',
    'shot_source_info', 'shot_upsert', 'shots_backfill_thumbs', 'shots_count', 'shots_list', 'shots_list_video',
    'shots_meta', 'shots_meta_stream', 'shots_preview_dims', 'shots_reconcile', 'shots_remove_video',
    'video_rename_shots',
  ],
  'shot review and image similarity': [
    'analyze_dir', 'cancel_analyze', 'compare_images', 'dedup_check_new', 'open_viewer_window',
    'shot_annotated_ids', 'shot_annotation_get', 'shot_annotation_save', 'shot_annotations_all', 'shot_caption_get',
    'shot_caption_set', 'shot_note_delete', 'shot_note_upsert', 'shot_notes_all', 'shot_notes_list',
    'shot_set_featured', 'shot_set_focus', 'shot_tags_apply', 'shot_tags_clear', 'shot_tags_map',
    'shot_tags_primary', 'shot_tags_set', 'viewer_target',
  ],
  'document drafting and export': [
    'compress_docx', 'doc_draft_get', 'doc_draft_history', 'doc_draft_history_model', 'doc_draft_save',
    'doc_draft_snapshot', 'docx_abort', 'docx_append', 'docx_finish', 'docx_temp_path', 'inspect_docx',
    'list_generated_files', 'temp_file_path',
  ],
  'DOCX toolbox and tool histories': [
    'compress_image', 'default_output_dir', 'extract_docx_images', 'extract_docx_images_named',
    'extract_docx_images_to', 'get_compress_history', 'get_extract_history', 'get_gen_docx_history',
    'get_merge_history', 'get_rebuild_history', 'merge_docx', 'rebuild_docx', 'save_compress_history',
    'save_extract_history', 'save_gen_docx_history', 'save_merge_history', 'save_rebuild_history',
    'set_last_output_dir',
  ],
};

// Built-in commands the page sends knowing that the program refuses them for every window (the
// page ignores the failure), with the reason.
export const refusedCommands = {
  'plugin:window|set_title': 'the window titles are the program\'s own; the grant table allows no window to set them',
};
