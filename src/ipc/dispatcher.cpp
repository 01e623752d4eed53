/*
 * Finds the table row for an incoming message and gets its command run. Rows of the CommandThread
 * shape are queued on the runtime's command thread, where the arguments are checked, the handler
 * runs and the responder is answered; other shapes are passed to spawn_command.
 */
#include "ipc/dispatcher.h"

#include <memory>
#include <unordered_map>

#include "ipc/command.h"
#include "ipc/job.h"
#include "ipc/app_state.h"

namespace qm {

const CommandSpec* find_command(std::string_view name) {
  // Built once on first use. Keys and pointers refer into the static command table, which must
  // therefore never change after it is built.
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
    return m;
  }();
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::optional<CmdError> check_command_args(const CommandSpec& spec, const InvokeMessage& msg) {
  // Nesting depth is reported ahead of any type or path fault.
  if (msg.deep_arg) return CmdError::text(invalid_args_text(spec.name, *msg.deep_arg, kTooDeepReason));
  if (auto err = check_args(spec.name, msg.payload, msg.bytes_payload, spec.args,
                            msg.repeated_key ? &*msg.repeated_key : nullptr)) {
    return CmdError::text(std::move(*err));
  }
  const auto bad = refused_path(msg.payload, spec.args);
  if (!bad) return std::nullopt;
  // The path's own code wins, then the error code of a Code-mode job row; with neither, the
  // refusal is plain text.
  std::string_view code = bad->spec->path_code;
  if (code.empty() && spec.shape == Shape::Job && spec.error_mode == JobErrorMode::Code) code = spec.error_code;
  if (code.empty()) {
    return CmdError::text(invalid_args_text(spec.name, bad->spec->key, "invalid value: " + std::string(bad->reason)));
  }
  return CmdError(app_error_with_params(std::string(code), std::string(bad->detail),
                                        bad->spec->key == "name" ? "name" : "path", bad->value));
}

// False means the name is unknown; msg is then untouched, so the caller can still answer it. On
// true it has been moved from.
bool dispatch_command(App& app, InvokeMessage& msg) {
  const CommandSpec* spec = find_command(msg.cmd);
  if (!spec) return false;
  if (spec->shape != Shape::CommandThread) {
    spawn_command(app, *spec, std::move(msg));
    return true;
  }
  // Shared ownership keeps the message and its responder alive until the queued lambda has run,
  // and lets the lambda be copied.
  auto shared = std::make_shared<InvokeMessage>(std::move(msg));
  app.runtime.post_command([&app, spec, shared] {
    if (auto err = check_command_args(*spec, *shared)) {
      shared->responder.reject(std::move(*err));
      return;
    }
    // claim_answer stays empty here, so still_awaited() returns true.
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
