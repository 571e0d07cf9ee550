// The C interface of the link and the outbox: opaque handles around hl7::link's classes, each
// with the text of its last failure.
#include <new>
#include <string>

#include "core/result_buffer.h"
#include "core/text.h"
#include "hl7_link_security.h"
#include "hl7_outbox.h"
#include "hl7xml_c.h"

struct hl7xml_link {
  hl7::link::Client client;
  std::string error;
};

struct hl7xml_outbox {
  std::unique_ptr<hl7::link::Outbox> outbox;
  std::string error;
};

namespace {

void CopyOut(std::string_view text, char* buffer, std::size_t size) {
  if (buffer != nullptr) hl7xml::StoreBoundedText(buffer, size, text);
}

char* Handed(const std::string& text, std::size_t* length) {
  char* buffer = const_cast<char*>(hl7xml::NewResultBuffer(text));
  if (length != nullptr) *length = buffer != nullptr ? text.size() : 0;
  return buffer;
}

// The C result of an answer's status.
int SendResult(hl7::link::Answer::Status status) {
  switch (status) {
    case hl7::link::Answer::kAccepted:
      return 0;
    case hl7::link::Answer::kError:
      return 1;
    case hl7::link::Answer::kRejected:
      return 2;
    case hl7::link::Answer::kNone:
      break;
  }
  return -1;
}

// A value on one line of the list: its tabs and line breaks as spaces.
std::string OnOneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

// The client context of the C settings: null with *error when a file cannot be loaded.
std::shared_ptr<const hl7::link::TlsContext> TlsContextOf(const hl7xml_tls& tls,
                                                          std::string* error) {
  hl7::link::TlsClientSettings settings;
  if (tls.ca_file != nullptr && *tls.ca_file != '\0') settings.caFiles = {tls.ca_file};
  settings.certificateFile = TextOf(tls.cert_file);
  settings.keyFile = TextOf(tls.key_file);
  settings.serverName = TextOf(tls.server_name);
  settings.insecure = tls.insecure != 0;
  return hl7::link::TlsContext::forClient(settings, error);
}

constexpr const char* kNeedsTarget =
    "a host, a port from 1 to 65535 and a timeout of more than 0 ms are needed";

bool IsTarget(const char* host, int port, int timeout_ms) {
  return host != nullptr && *host != '\0' && port >= 1 && port <= 65535 && timeout_ms > 0;
}

std::string ListLine(const hl7::link::OutboxEntry& entry) {
  return std::to_string(entry.id) + '\t' + entry.state + '\t' + std::to_string(entry.attempts) +
         '\t' + OnOneLine(entry.controlId) + '\t' + OnOneLine(entry.answerCode) + '\t' +
         entry.addedAt + '\t' + entry.doneAt + '\t' + OnOneLine(entry.lastError) + '\n';
}

}  // namespace

extern "C" {

hl7xml_link* hl7xml_link_connect_tls(const char* host, int port, int timeout_ms,
                                     const hl7xml_tls* tls, char* error, std::size_t error_size) {
  CopyOut("", error, error_size);
  try {
    if (!IsTarget(host, port, timeout_ms)) {
      CopyOut(kNeedsTarget, error, error_size);
      return nullptr;
    }
    auto link = std::unique_ptr<hl7xml_link>(
        new hl7xml_link{hl7::link::Client(host, port, std::chrono::milliseconds(timeout_ms)), {}});
    std::string failure;
    if (tls != nullptr) {
      std::shared_ptr<const hl7::link::TlsContext> context = TlsContextOf(*tls, &failure);
      if (context == nullptr) {
        CopyOut(failure, error, error_size);
        return nullptr;
      }
      link->client.setTls(std::move(context));
    }
    if (!link->client.connect(&failure)) {
      CopyOut(failure, error, error_size);
      return nullptr;
    }
    return link.release();
  } catch (...) {
    CopyOut("out of memory", error, error_size);
    return nullptr;
  }
}

hl7xml_link* hl7xml_link_connect(const char* host, int port, int timeout_ms, char* error,
                                 std::size_t error_size) {
  return hl7xml_link_connect_tls(host, port, timeout_ms, nullptr, error, error_size);
}

int hl7xml_link_send(hl7xml_link* link, const char* message, std::size_t length, int timeout_ms,
                     char** answer, std::size_t* answer_length) {
  if (answer != nullptr) *answer = nullptr;
  if (answer_length != nullptr) *answer_length = 0;
  if (link == nullptr) return -1;
  try {
    link->error.clear();
    if (message == nullptr) {
      link->error = "no message";
      return -1;
    }
    const std::chrono::milliseconds linkTimeout = link->client.timeout();
    if (timeout_ms > 0) link->client.setTimeout(std::chrono::milliseconds(timeout_ms));
    const hl7::link::Answer result = link->client.send(std::string_view(message, length));
    link->client.setTimeout(linkTimeout);
    if (result.status == hl7::link::Answer::kNone) {
      link->error = result.error;
      return -1;
    }
    if (answer != nullptr) {
      *answer = Handed(result.message, answer_length);
      if (*answer == nullptr) {
        link->error = "out of memory";
        return -1;
      }
    }
    return SendResult(result.status);
  } catch (...) {
    link->error = "out of memory";
    return -1;
  }
}

const char* hl7xml_link_error(const hl7xml_link* link) {
  return link != nullptr ? link->error.c_str() : "no link";
}

void hl7xml_link_close(hl7xml_link* link) { delete link; }

hl7xml_outbox* hl7xml_outbox_open(const char* path, char* error, std::size_t error_size) {
  CopyOut("", error, error_size);
  try {
    if (path == nullptr || *path == '\0') {
      CopyOut("no file name", error, error_size);
      return nullptr;
    }
    std::string failure;
    std::unique_ptr<hl7::link::Outbox> outbox = hl7::link::Outbox::open(path, &failure);
    if (!outbox) {
      CopyOut(failure, error, error_size);
      return nullptr;
    }
    return new hl7xml_outbox{std::move(outbox), {}};
  } catch (...) {
    CopyOut("out of memory", error, error_size);
    return nullptr;
  }
}

std::int64_t hl7xml_outbox_add(hl7xml_outbox* outbox, const char* message, std::size_t length,
                               const char* source) {
  if (outbox == nullptr) return -1;
  try {
    outbox->error.clear();
    if (message == nullptr) {
      outbox->error = "no message";
      return -1;
    }
    std::vector<std::int64_t> ids;
    if (!outbox->outbox->add({{source != nullptr ? source : "", std::string(message, length)}},
                             &ids, &outbox->error)) {
      return -1;
    }
    return ids.front();
  } catch (...) {
    outbox->error = "out of memory";
    return -1;
  }
}

int hl7xml_outbox_send_tls(hl7xml_outbox* outbox, const char* host, int port, int timeout_ms,
                           int retry_for_ms, int wait_for_lock, const hl7xml_tls* tls,
                           std::int64_t* accepted, std::int64_t* rejected) {
  if (accepted != nullptr) *accepted = 0;
  if (rejected != nullptr) *rejected = 0;
  if (outbox == nullptr) return HL7XML_OUTBOX_STORE_FAILED;
  try {
    outbox->error.clear();
    if (!IsTarget(host, port, timeout_ms)) {
      outbox->error = kNeedsTarget;
      return HL7XML_OUTBOX_PENDING;
    }
    hl7::link::Client client(host, port, std::chrono::milliseconds(timeout_ms));
    if (tls != nullptr) {
      std::shared_ptr<const hl7::link::TlsContext> context = TlsContextOf(*tls, &outbox->error);
      if (context == nullptr) return HL7XML_OUTBOX_PENDING;
      client.setTls(std::move(context));
    }
    hl7::link::OutboxSendPolicy policy;
    policy.retryFor = std::chrono::milliseconds(retry_for_ms > 0 ? retry_for_ms : 0);
    policy.waitForLock = wait_for_lock != 0;
    const hl7::link::OutboxSendResult result = outbox->outbox->send(client, policy);
    if (accepted != nullptr) *accepted = result.accepted;
    if (rejected != nullptr) *rejected = result.rejected;
    outbox->error = result.error;
    switch (result.status) {
      case hl7::link::OutboxSendResult::kDone:
        return result.rejected > 0 ? HL7XML_OUTBOX_REJECTED : HL7XML_OUTBOX_DONE;
      case hl7::link::OutboxSendResult::kLocked:
        return HL7XML_OUTBOX_LOCKED;
      case hl7::link::OutboxSendResult::kStoreFailed:
        return HL7XML_OUTBOX_STORE_FAILED;
      case hl7::link::OutboxSendResult::kGaveUp:
        break;
    }
    return HL7XML_OUTBOX_PENDING;
  } catch (...) {
    outbox->error = "out of memory";
    return HL7XML_OUTBOX_STORE_FAILED;
  }
}

int hl7xml_outbox_send(hl7xml_outbox* outbox, const char* host, int port, int timeout_ms,
                       int retry_for_ms, int wait_for_lock, std::int64_t* accepted,
                       std::int64_t* rejected) {
  return hl7xml_outbox_send_tls(outbox, host, port, timeout_ms, retry_for_ms, wait_for_lock,
                                nullptr, accepted, rejected);
}

char* hl7xml_outbox_list(hl7xml_outbox* outbox, std::size_t* length) {
  if (length != nullptr) *length = 0;
  if (outbox == nullptr) return nullptr;
  try {
    outbox->error.clear();
    std::string lines;
    if (!outbox->outbox->list(
            [&](const hl7::link::OutboxEntry& entry) { lines += ListLine(entry); },
            &outbox->error)) {
      return nullptr;
    }
    return Handed(lines, length);
  } catch (...) {
    outbox->error = "out of memory";
    return nullptr;
  }
}

const char* hl7xml_outbox_error(const hl7xml_outbox* outbox) {
  return outbox != nullptr ? outbox->error.c_str() : "no outbox";
}

void hl7xml_outbox_close(hl7xml_outbox* outbox) { delete outbox; }

}  // extern "C"
