#pragma once
// What carries a WebRequest's remote transfers: libcurl's multi interface on
// the desktop (WebTransportCurl.cpp), the page's fetch in a browser
// (WebTransportFetch.cpp). A transport feeds each response into its request as
// it arrives (WebRequest's intake) and reports the transfers that ended from
// Perform, so requests complete only inside the frame's poll. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/WebRequest.h"

namespace engine {

class WebTransport {
 public:
  using Ended = std::vector<std::pair<WebRequest*, WebRequest::TransferEnd>>;
  // The platform's transport; throws InvalidOperationException when it cannot start.
  static std::unique_ptr<WebTransport> Make();
  virtual ~WebTransport() = default;

  // Starts the request's GET; false with `error` set when it could not.
  virtual bool Start(WebRequest& request, std::string& error) = 0;
  // Ends a running transfer without a report (an abort, a stall, the system's end).
  virtual void Stop(WebRequest& request) = 0;
  // Moves the transfers along without waiting, appending those that ended.
  virtual void Perform(Ended& ended) = 0;
};

}  // namespace engine
