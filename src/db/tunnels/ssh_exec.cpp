// A command's front end: the caller's side of the state its owner serves.
#include <algorithm>
#include <chrono>
#include <mutex>

#include <openssl/crypto.h>

#include "db/tunnels/ssh_owner.h"

namespace dv::db::tunnels {

std::unique_ptr<SshExec> SshClient::exec(const std::string& command) {
  auto state = std::make_shared<SshExecState>(command);
  if (!owner_->send(SshOwner::Msg::Exec, state)) state->fail(SshExecFailure::Kind::Open, "SSH oturumu kapatıldı");
  return std::unique_ptr<SshExec>(new SshExec(owner_, std::move(state)));
}

SshExec::SshExec(std::shared_ptr<SshOwner> owner, std::shared_ptr<SshExecState> state)
    : owner_(std::move(owner)), state_(std::move(state)) {}

SshExec::~SshExec() { (void)owner_->send(SshOwner::Msg::ExecClose, state_); }

namespace {

// Waits until DONE holds under the state's lock, or a failure, or MOST
// (never more than the longest wait) has passed.
template <class Done>
bool wait_for(SshExecState& st, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds most, Done done) {
  const auto wait = std::clamp(most, std::chrono::milliseconds(0), SshExec::kLongestWait);
  return st.changed.wait_for(lock, wait, [&] { return st.failure.has_value() || done(); });
}

}  // namespace

SshExecResult<bool> SshExec::started(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  wait_for(*state_, lock, most, [&] { return state_->started; });
  // A command that started and failed later reports that on its next read.
  if (state_->started) return true;
  if (state_->failure) return dv::unexpected(*state_->failure);
  return false;
}

void SshExec::send_input(std::string bytes, bool eof) {
  {
    std::lock_guard lock(state_->mutex);
    state_->input += bytes;
    state_->input_eof = state_->input_eof || eof;
    state_->input_done = false;
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  owner_->wake();
}

SshExecResult<bool> SshExec::input_written(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  wait_for(*state_, lock, most, [&] { return state_->input_done; });
  if (state_->input_done) return true;
  if (state_->failure) return dv::unexpected(*state_->failure);
  return false;
}

SshExecResult<SshExec::Output> SshExec::read_output(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  wait_for(*state_, lock, most, [&] { return !state_->output.empty() || state_->output_ended; });
  Output out;
  out.bytes.swap(state_->output);
  if (!out.bytes.empty()) {
    lock.unlock();
    owner_->wake();  // room for more
    return out;
  }
  out.ended = state_->output_ended;
  if (!out.ended && state_->failure) return dv::unexpected(*state_->failure);
  return out;
}

SshExecResult<std::optional<SshExec::Exit>> SshExec::finished(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  // Output nobody takes would hold the server back, and the end with it.
  if (!state_->output.empty()) {
    state_->output.clear();
    owner_->wake();
  }
  wait_for(*state_, lock, most, [&] {
    if (!state_->output.empty()) {
      state_->output.clear();
      owner_->wake();
    }
    return state_->exit.has_value();
  });
  if (state_->exit) return std::optional<Exit>(*state_->exit);
  if (state_->failure) return dv::unexpected(*state_->failure);
  return std::optional<Exit>();
}

std::string SshExec::error_tail() const {
  std::lock_guard lock(state_->mutex);
  return state_->error_tail;
}

}  // namespace dv::db::tunnels
