// hl7xml queue add, send and list on the outbox.
#include "queue_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "answer_match.h"
#include "er7_fields.h"
#include "exit_codes.h"
#include "mllp.h"
#include "mllp_client.h"
#include "outbox.h"
#include "send_command.h"

namespace hl7xml_cli {
namespace {

using Clock = std::chrono::steady_clock;

// Successive failures of one message wait 250, 500, 1000 and so on up to 16000 ms; the next
// doubling would be 32000, so the cap holds it at 30000 from there on.
constexpr std::chrono::milliseconds kFirstPause{250};
constexpr std::chrono::milliseconds kLongestPause{30000};

// Turns an empty column into JSON null, so a listing shows a message with no answer yet as null
// and not as an empty string.
Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json EntryJson(const OutboxEntry& entry) {
  return {{"id", entry.id},
          {"messageControlId", entry.controlId},
          {"state", entry.state},
          {"attempts", entry.attempts},
          {"acknowledgmentCode", TextOrNull(entry.answerCode)},
          {"answer", TextOrNull(entry.answer)},
          {"lastError", TextOrNull(entry.lastError)},
          {"file", entry.source},
          {"addedAt", entry.addedAt},
          {"lastAttemptAt", TextOrNull(entry.lastAttemptAt)},
          {"doneAt", TextOrNull(entry.doneAt)}};
}

// The outcome of one send. settled is true for a final answer of either kind, accepted or
// rejected; failure is filled only when settled stays false.
struct Attempt {
  bool settled = false;
  std::string failure;  // why it must be retried
};

// One send of the entry and what its answer makes of it, recorded in the outbox.
Attempt TryOnce(Outbox& outbox, MllpClient& client, const OutboxEntry& entry, Json& line) {
  // Recorded before anything is sent, ahead of the settle or failAttempt call that closes the
  // attempt.
  outbox.beginAttempt(entry.id);
  Json ignored = Json::array();
  Attempt attempt;
  try {
    // RunQueueAdd stores messages without their frame, so it is put back here for each send.
    const MessageIdentity answer = Exchange(client, Framed(entry.message), ignored);
    const std::string code = Er7Field(answer.er7, "MSA", 1);
    line["answerType"] = answer.type;
    line.update(AcknowledgmentJson(answer));
    // A rejection settles the entry as well: AR and CR are final, and sending the same bytes again
    // would hold up the messages behind it. AE, CE, an unknown code or an empty MSA-1 falls
    // through to a retry.
    if (code == "AA" || code == "CA" || code == "AR" || code == "CR") {
      const bool accepted = code == "AA" || code == "CA";
      outbox.settle(entry.id, accepted ? "accepted" : "rejected", code, answer.text);
      line["state"] = accepted ? "accepted" : "rejected";
      attempt.settled = true;
    } else {
      attempt.failure = "answered " + (code.empty() ? std::string("without MSA-1") : code);
      outbox.failAttempt(entry.id, attempt.failure, code, answer.text);
    }
  } catch (const TransportError& error) {
    // There is no answer to keep here, so the code and the answer text are recorded as empty. Only
    // transport errors become a retry; other exceptions leave the function.
    attempt.failure = error.what();
    outbox.failAttempt(entry.id, attempt.failure, "", "");
  }
  // Placed after the try block so that frames skipped before a timeout are reported too.
  if (!ignored.empty()) line["ignored"] = std::move(ignored);
  return attempt;
}

}  // namespace

int RunQueueAdd(const QueueOptions& options, std::ostream& out) {
  // All input is read and checked before the outbox is opened, so bad input throws without
  // touching the store.
  const auto outgoing = CollectMessages(options.files, options.header);
  std::vector<Outbox::Added> added;
  for (const Outgoing& item : outgoing) {
    // The control id is taken after the header options were applied, so it is the MSH-10 that will
    // really be sent.
    added.push_back({item.file, Unframed(item.message), SentControlId(item.message)});
  }
  Outbox outbox(options.database);
  const std::vector<std::int64_t> ids = outbox.add(added);
  // Pairs ids with messages by position, which relies on add returning the ids in the order of its
  // argument.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out << JsonLine({{"id", ids[i]},
                     {"file", added[i].source},
                     {"messageControlId", added[i].controlId},
                     {"state", "pending"}})
        << '\n';
  }
  out.flush();
  return kExitOk;
}

int RunQueueSend(const QueueOptions& options, std::ostream& out, std::ostream& err) {
  std::string host, port;
  SplitHostPort(options.target, host, port);
  Outbox outbox(options.database);
  MllpClient client(
      host, port, std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000)));
  if (options.trace) client.setTrace(&err);
  const auto retryFor =
      std::chrono::milliseconds(static_cast<long long>(options.retryForSeconds * 1000));
  int exitCode = kExitOk;
  // The next entry is asked for only once the current one is settled, which keeps delivery in
  // order. The entry is a snapshot, so the inner loop keeps its own count of attempts.
  while (const std::optional<OutboxEntry> entry = outbox.nextToSend()) {
    std::chrono::milliseconds pause = kFirstPause;
    const Clock::time_point firstTry = Clock::now();
    // Continues the stored count: an entry with 2 attempts from earlier runs reports 3 on its
    // first send here.
    for (std::int64_t attempts = entry->attempts + 1;; ++attempts) {
      Json line = {{"id", entry->id}, {"messageControlId", entry->controlId}};
      const Attempt attempt = TryOnce(outbox, client, *entry, line);
      line["attempts"] = attempts;
      if (attempt.settled) {
        out << JsonLine(line) << std::endl;
        // A later acceptance does not reset this, so one rejection decides the exit code of a run
        // that gets through the queue.
        if (line["state"] == "rejected") exitCode = kExitRejected;
        break;
      }
      // The time runs from just before the first send, so waiting for answers uses it up too. With
      // retryForSeconds at 0 nothing is left after the first failure, and the message is tried
      // once per run.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(firstTry + retryFor - Clock::now());
      if (left.count() <= 0) {
        line["state"] = "pending";
        line["error"] = attempt.failure;
        out << JsonLine(line) << std::endl;
        err << "hl7xml queue send: message " << entry->id << ": " << attempt.failure
            << "; still pending after " << options.retryForSeconds << " s\n";
        // Stops the whole run, leaving the later messages unsent, so that none overtakes the
        // pending one.
        return kExitTransport;
      }
      // The last wait is cut to the time left: with a pause of 500 ms and 100 ms left it sleeps
      // 100 ms, and one more send follows.
      const std::chrono::milliseconds wait = std::min(pause, left);
      err << "hl7xml queue send: message " << entry->id << ": " << attempt.failure
          << "; retrying in " << wait.count() << " ms\n";
      std::this_thread::sleep_for(wait);
      pause = std::min(pause * 2, kLongestPause);
    }
  }
  client.close();
  return exitCode;
}

int RunQueueList(const QueueOptions& options, std::ostream& out) {
  // Listing a mistyped name must not leave an empty store behind.
  if (!std::filesystem::exists(options.database)) {
    throw InputError(options.database + ": no such file");
  }
  Outbox outbox(options.database);
  outbox.forEach([&](const OutboxEntry& entry) { out << JsonLine(EntryJson(entry)) << '\n'; });
  out.flush();
  return kExitOk;
}

}  // namespace hl7xml_cli
