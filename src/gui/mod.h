#pragma once
// The window application: the creator the shell calls once the window exists.
#include <optional>
#include <string>

#include "orvelle/shell/shell.h"
#include "settings.h"
#include "shared_state.h"

namespace orvelle::gui {

struct CreatorInput {
  Settings settings;
  SharedStateHandle state;
  std::optional<std::string> qa_text;
};

Result<std::unique_ptr<shell::App>> create_app(shell::CreationContext& context, CreatorInput input);

}  // namespace orvelle::gui
