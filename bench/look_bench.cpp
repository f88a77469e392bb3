// Costs of the look's start-up work: the system font scan, finding a CJK face in a
// collection, the font definitions, and rendering the logo and the icons.
#include <benchmark/benchmark.h>

#include "orvelle/drawing/appicon.h"
#include "orvelle/ui/font_setup.h"
#include "orvelle/ui/icons.h"
#include "orvelle/drawing/fonts.h"

namespace {

using namespace orvelle;

void system_font_scan(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh database each iteration puts the whole scan of every folder into each timing;
    // reading the face count keeps the optimiser from dropping that work.
    drawing::FontDatabase database;
    database.load_folders(drawing::system_font_folders());
    benchmark::DoNotOptimize(database.faces().size());
  }
}
BENCHMARK(system_font_scan)->Unit(benchmark::kMillisecond);

void cjk_face_from_collection(benchmark::State& state) {
  // The collection files are gathered once outside the loop, so only loading the first face is
  // timed, not the folder search.
  auto files = drawing::cjk_collections(drawing::system_font_folders());
  for (auto _ : state) benchmark::DoNotOptimize(drawing::load_first_font_file(files, "SC"));
}
BENCHMARK(cjk_face_from_collection)->Unit(benchmark::kMillisecond);

void font_definitions_japanese_all(benchmark::State& state) {
  // The system faces are looked up once before the loop, so each iteration times only building the
  // definitions.
  ui::SystemFaceLookup faces = ui::system_faces();
  for (auto _ : state) benchmark::DoNotOptimize(ui::font_definitions(program::Language::Ja, true, faces, "日本語"));
}
BENCHMARK(font_definitions_japanese_all)->Unit(benchmark::kMicrosecond);

void store_icon_1024(benchmark::State& state) {
  // Each iteration renders the whole picture again at 1024 pixels.
  for (auto _ : state) benchmark::DoNotOptimize(drawing::render_svg(drawing::APP_ICON_SVG_1024, 1024));
}
BENCHMARK(store_icon_1024)->Unit(benchmark::kMillisecond);

void line_icon_40px(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::rasterise_icon(ui::Icon::Settings, 40));
}
BENCHMARK(line_icon_40px)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
