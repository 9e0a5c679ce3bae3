#pragma once

namespace lasuro::zugferd_pipeline {

// The text of factur_x_renderer.py.
extern const char* const kRendererScript;

}  // namespace lasuro::zugferd_pipeline
