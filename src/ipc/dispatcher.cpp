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

std::optional<CmdError> check_command_args(const CommandSpec& spec, const InvokeMessage& msg) {
  if (msg.deep_arg) return CmdError::text(invalid_args_text(spec.name, *msg.deep_arg, kTooDeepReason));
  if (auto err = check_args(spec.name, msg.payload, msg.bytes_payload, spec.args,
                            msg.repeated_key ? &*msg.repeated_key : nullptr)) {
    return CmdError::text(std::move(*err));
  }
  const ArgSpec* bad = path_with_nul(msg.payload, spec.args);
  if (!bad) return std::nullopt;
  std::string_view code = bad->path_code;
  if (code.empty() && spec.shape == Shape::Job && spec.error_mode == JobErrorMode::Code) code = spec.error_code;
  if (code.empty()) {
    return CmdError::text("invalid args `" + std::string(bad->key) + "` for command `" + std::string(spec.name) +
                          "`: invalid value: a path that holds a NUL byte");
  }
  const json& v = msg.payload.at(std::string(bad->key));
  std::string path;
  if (v.is_string()) {
    path = v.get<std::string>();
  } else {
    for (const auto& item : v) {
      if (item.is_string() && item.get_ref<const std::string&>().find('\0') != std::string::npos) {
        path = item.get<std::string>();
        break;
      }
    }
  }
  return CmdError(app_error_with_params(std::string(code), std::string(kNulPathText),
                                        bad->key == "name" ? "name" : "path", std::move(path)));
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
    if (auto err = check_command_args(*spec, *shared)) {
      shared->responder.reject(std::move(*err));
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
