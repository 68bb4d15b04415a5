// An SFTP session's front end: each job is run by the owner thread, and
// its caller waits for it, for cancellation or the request deadline.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "db/tunnels/ssh_owner.h"

namespace dv::db::tunnels {

using Clock = std::chrono::steady_clock;

namespace {

// Waits for the owner to finish JOB: at most the request deadline, asking
// CANCELLED every tick. A request given up on ends the session.
SshSftpResult<void> await_sftp(SshOwner& owner, SshSftpState& st, SshSftpJob& job,
                               const SshSftp::Cancelled& cancelled) {
  using Kind = SshSftpFailure::Kind;
  const auto deadline = Clock::now() + SshSftp::kRequestDeadline;
  std::unique_lock lock(st.mutex);
  for (;;) {
    if (job.done) {
      if (job.failure) return dv::unexpected(*job.failure);
      return {};
    }
    const auto now = Clock::now();
    std::optional<SshSftpFailure> given_up;
    if (cancelled && cancelled()) {
      given_up = SshSftpFailure{Kind::Cancelled, "SFTP isteği iptal edildi"};
    } else if (now >= deadline) {
      given_up = SshSftpFailure{Kind::TimedOut, "SFTP isteği 10 saniye içinde yanıtlanmadı"};
    }
    if (given_up) {
      lock.unlock();
      owner.interrupt();
      return dv::unexpected(std::move(*given_up));
    }
    st.changed.wait_until(lock, std::min(deadline, now + SshSftp::kCancelTick));
  }
}

}  // namespace

SshSftpResult<std::unique_ptr<SshSftp>> SshClient::sftp() {
  auto st = std::make_shared<SshSftpState>();
  auto job = std::make_shared<SshSftpJob>();
  if (!owner_->send(SshOwner::Msg::SftpOpen, st, job))
    return dv::unexpected(SshSftpFailure{SshSftpFailure::Kind::Gone, "SSH oturumu kapatıldı"});
  auto opened = await_sftp(*owner_, *st, *job, {});
  if (!opened) return dv::unexpected(std::move(opened).error());
  return std::unique_ptr<SshSftp>(new SshSftp(owner_, std::move(st)));
}

SshSftp::SshSftp(std::shared_ptr<SshOwner> owner, std::shared_ptr<SshSftpState> state)
    : owner_(std::move(owner)), state_(std::move(state)) {}

SshSftp::~SshSftp() { (void)owner_->send(SshOwner::Msg::SftpClose, state_, nullptr); }

SshSftpResult<void> SshSftp::run(std::function<void(sftp_session)> job, const Cancelled& cancelled) {
  auto j = std::make_shared<SshSftpJob>();
  j->fn = std::move(job);
  if (!owner_->send(SshOwner::Msg::SftpRun, state_, j))
    return dv::unexpected(SshSftpFailure{SshSftpFailure::Kind::Gone, "SSH oturumu kapatıldı"});
  return await_sftp(*owner_, *state_, *j, cancelled);
}

}  // namespace dv::db::tunnels
