#pragma once
// Facts about the machine for a diagnostics report the user agreed to send.
#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/command.h"

namespace qm {

struct DiagEnv {
  std::string os;            //!< the system's pretty name, or "Linux"
  std::string arch;          //!< the processor architecture the program was built for
  std::string device_model;  //!< DMI product name, or empty
  std::string cpu;           //!< the processor's model name, or empty
  uint64_t memory_mb = 0;    //!< total memory in MiB, or 0

  bool operator==(const DiagEnv&) const = default;
};

//! {os, arch, deviceModel, cpu, memoryMb}.
json diag_env_json(const DiagEnv& env);
//! Reads the facts from the system files below root ("" for the real system); never fails.
DiagEnv collect_system_info(const std::string& root = "");
//! An unsigned decimal with at most one leading "+"; anything else, or a value beyond 64
//! bits, reads as 0.
uint64_t parse_u64_or_zero(std::string_view text);
//! MiB of the "MemTotal" line of a meminfo text, or 0.
uint64_t mem_total_mb(std::string_view meminfo);
//! The value of a key in an os-release text, unquoted; empty when absent.
std::string os_release_value(std::string_view text, std::string_view key);

//! Command diag_env: the facts, gathered once per process on the blocking pool.
[[nodiscard]] CmdResult cmd_diag_env(CallCtx& ctx, const Args& args);

}  // namespace qm
