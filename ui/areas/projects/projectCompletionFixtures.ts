import { STAMP } from "../../test/repositoryFixtures";
import type { ProjectAssignment } from "./employees";
import type { Project, ProjectTask } from "./projects";

// Records of project p-1 (number 1000, "Treppenhaus", customer c-1) as the
// project editor holds them, for the completion tests.

export function editorProject(fields: Partial<Project> = {}): Project {
  return {
    id: "p-1",
    projectNumber: 1000,
    customerId: "c-1",
    quoteId: null,
    siteAddressId: null,
    status: "active",
    title: "Treppenhaus",
    description: "",
    startDate: "",
    endDate: "",
    completedAt: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function editorAssignment(fields: Partial<ProjectAssignment> = {}): ProjectAssignment {
  return {
    id: "as-1",
    projectId: "p-1",
    employeeId: "e-1",
    workDate: "2025-03-04",
    plannedHours: 7.5,
    note: "Decken streichen",
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function editorTask(fields: Partial<ProjectTask> = {}): ProjectTask {
  return {
    id: "task-1",
    projectId: "p-1",
    title: "Abkleben",
    description: "",
    plannedHours: 2,
    done: false,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}
