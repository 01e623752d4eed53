#include "ipc/dispatcher.h"

#include <memory>
#include <unordered_map>

#include "ipc/command.h"
#include "ipc/job.h"
#include "ipc/app_state.h"

namespace qm {

const CommandSpec* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
    return m;
  }();
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool dispatch_command(App& app, InvokeMessage& msg) {
  const CommandSpec* spec = find_command(msg.cmd);
  if (!spec) return false;
  if (spec->shape != Shape::CommandThread) {
    spawn_command(app, *spec, std::move(msg));
    return true;
  }
  auto shared = std::make_shared<InvokeMessage>(std::move(msg));
  app.runtime.post_command([&app, spec, shared] {
    if (auto err = check_args(spec->name, shared->payload, shared->bytes_payload, spec->args,
                               shared->repeated_key ? &*shared->repeated_key : nullptr)) {
      shared->responder.reject(CmdError::text(std::move(*err)));
      return;
    }
    CallCtx ctx{app, shared->window_label};
    CmdResult result = spec->run(ctx, Args(shared->payload));
    if (result) {
      shared->responder.resolve(std::move(*result));
    } else {
      shared->responder.reject(result.error());
    }
  });
  return true;
}

}  // namespace qm
