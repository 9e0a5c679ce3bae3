// The interface's layers, bottom up: lib (pure helpers, money), db (the
// database and bridge seam), components (the shared UI kit), documents (PDF,
// print and file helpers), areas (one folder per business area) and the shell
// in app (root, sign-in gate, navigation, page table). Code imports its own
// layer or one below it; an area reaches another area through its
// repositories and types, never through its pages. Tests and their helpers
// may reach across layers but, like everything else, form no import circle.
const TESTS = "(\\.test\\.tsx?$|^test/|Fixtures\\.ts$|TestSupport\\.ts$|TestHost\\.ts$)";

const below = (layer, above) => ({
  name: `${layer}-below-${above.join("-")}`,
  severity: "error",
  comment: `${layer}/ sits below ${above.join(", ")} and must not import from there`,
  from: { path: `^${layer}/`, pathNot: TESTS },
  to: { path: `^(${above.join("|")})/` },
});

module.exports = {
  forbidden: [
    {
      name: "no-circular",
      severity: "error",
      comment: "Two files that import each other, directly or through others",
      from: {},
      to: { circular: true },
    },
    below("lib", ["db", "components", "documents", "areas", "app"]),
    below("db", ["components", "documents", "areas", "app"]),
    below("components", ["documents", "areas", "app"]),
    below("documents", ["areas", "app"]),
    below("areas", ["app"]),
    {
      name: "no-foreign-area-pages",
      severity: "error",
      comment: "An area imports another area's repositories and types, never its pages",
      from: { path: "^areas/([^/]+)/", pathNot: TESTS },
      to: { path: "^areas/([^/]+)/([^/]+Page|[^/]+Pages)\\.tsx$", pathNot: "^areas/$1/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^(node_modules|dist)/" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".mjs"] },
  },
};
