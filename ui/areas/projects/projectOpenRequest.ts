import { useEffect, useRef } from "react";
import type { ProjectOpenRequest } from "../pageContext";
import type { Project } from "./projects";

// The ids of the open requests already acted on. The root hands its last
// request to the projects page on every visit, so the record must be kept
// beyond one mounting of the page.
const handledOpenRequests = new Set<string>();

// Opens the project an open request names once per request id, as soon as
// the page's list holds it.
export function useProjectOpenRequest(
  request: ProjectOpenRequest | null,
  projects: readonly Project[],
  open: (project: Project) => void,
): void {
  const openRef = useRef(open);
  openRef.current = open;
  useEffect(() => {
    if (!request || handledOpenRequests.has(request.openRequestId)) return;
    const project = projects.find((candidate) => candidate.id === request.projectId);
    if (!project) return;
    handledOpenRequests.add(request.openRequestId);
    openRef.current(project);
  }, [request, projects]);
}
