// Small case snapshots for the current-case store tests.
import type { CaseInfo, CaseNote, CaseSnapshot, Project, Video, VideoFile } from '../index/types';

export function caseInfo(over: Partial<CaseInfo> = {}): CaseInfo {
  return {
    id: 'case-1', name: 'Case', alias: '', caseNumber: '', caseNumber2: '', caseType: '', lawFirm: '', lawyer: '',
    opposingParty: '', applicant: '', applicantRole: '', thirdParty: '', court: '', amount: '', status: '',
    openedAt: '', closedAt: '', remark: '', copyVideosToCase: false, lastActiveProjectId: null,
    createdMs: 1, updatedMs: 1, ...over,
  };
}

export function videoFile(over: Partial<VideoFile> & { originFilepath: string }): VideoFile {
  return {
    id: 1, videoId: 'v1', seqIndex: 0, fileName: '', inCaseFileName: '', sizeBytes: null, hash: '', hashMs: null,
    creationTime: '', modifiedMs: null, fileCreatedMs: null, location: '', embeddedLocation: '', duration: null,
    bitrate: null, width: null, height: null, codec: '', container: '', suggestedProcessing: '', actualProcessing: '',
    transcodedPath: '', transcodedMs: null, createdMs: 1, ...over,
  };
}

export function video(id: string, paths: string[], over: Partial<Video> = {}): Video {
  return {
    id, projectId: 'p1', kind: 'video', sortSeq: 0, name: id, meaning: '', aspectRatio: '', resolution: '',
    position: 0, done: false, addedMs: 5,
    files: paths.map((p, k) => videoFile({ id: 100 + k, videoId: id, seqIndex: k, originFilepath: p,
      fileName: p.split('/').pop()! })),
    ...over,
  };
}

export function project(id: string, over: Partial<Project> = {}): Project {
  return {
    id, caseId: 'case-1', name: id, currentVideoId: '', workDir: `/cases/A/${id}`, screenshotDir: `/cases/A/${id}/shots`,
    outDir: `/cases/A/${id}/output`, scaleCounter: 1, videoSort: null, setting: null, annotate: null, dedup: null,
    remark: '', createdMs: 1, updatedMs: 1, videos: [], ...over,
  };
}

export function note(over: Partial<CaseNote> = {}): CaseNote {
  return { id: 0, caseId: 'case-1', noteDate: '', author: '', content: 'c', createdMs: 0, updatedMs: 0, ...over };
}

export function snapshot(projects: Project[], over: Partial<CaseSnapshot> = {}): CaseSnapshot {
  return { case: caseInfo(), projects, watermarks: [], projectWatermarks: [], watermarkTemplates: [], notes: [], ...over };
}
