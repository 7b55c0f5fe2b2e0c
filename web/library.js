// The page's side of the engine's web transport (engine/net/WebTransportFetch.cpp):
// each transfer is one fetch, its body streamed into the request as it arrives.
mergeInto(LibraryManager.library, {
  $rwFetches: {},
  rw_fetch_start__deps: ['$rwFetches'],
  rw_fetch_start: function (id, urlPtr, timeoutMs, httpsOnly) {
    var url = UTF8ToString(urlPtr);
    var controller = new AbortController();
    var fetchState = { controller: controller, timedOut: false, timer: 0 };
    rwFetches[id] = fetchState;
    if (timeoutMs > 0) {
      fetchState.timer = setTimeout(function () {
        fetchState.timedOut = true;
        controller.abort();
      }, timeoutMs);
    }
    function live() { return rwFetches[id] === fetchState; }
    function end(completed, message) {
      if (!live()) return;
      clearTimeout(fetchState.timer);
      delete rwFetches[id];
      var text = allocateUTF8(message);
      Module['_rw_fetch_end'](id, completed, text);
      _free(text);
    }
    fetch(url, { redirect: 'follow', credentials: 'omit', cache: 'no-store', signal: controller.signal })
      .then(function (response) {
        if (!live()) return;
        // A redirect from https may not have gone to plain http.
        if (httpsOnly && response.url && new URL(response.url).protocol !== 'https:') {
          controller.abort();
          end(0, 'a redirect from https to ' + response.url + ' was refused: it leaves https');
          return;
        }
        var length = response.headers.get('content-length');
        var line = allocateUTF8('HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : ''));
        Module['_rw_fetch_status'](id, response.status, line, length === null ? -1 : Number(length));
        _free(line);
        if (!response.body) { end(1, ''); return; }
        var reader = response.body.getReader();
        function pump() {
          return reader.read().then(function (chunk) {
            if (!live()) return;
            if (chunk.done) { end(1, ''); return; }
            var bytes = chunk.value;
            var at = _malloc(bytes.length || 1);
            HEAPU8.set(bytes, at);
            var kept = Module['_rw_fetch_body'](id, at, bytes.length);
            _free(at);
            if (!kept) {
              controller.abort();
              end(0, 'the body was refused');
              return;
            }
            return pump();
          });
        }
        return pump();
      })
      .catch(function (error) {
        if (fetchState.timedOut) end(0, 'Timeout was reached: after ' + timeoutMs + ' ms');
        else end(0, 'Could not fetch ' + url + ': ' + (error && error.message ? error.message : String(error)));
      });
  },
  rw_fetch_stop__deps: ['$rwFetches'],
  rw_fetch_stop: function (id) {
    var fetchState = rwFetches[id];
    if (!fetchState) return;
    delete rwFetches[id];
    clearTimeout(fetchState.timer);
    fetchState.controller.abort();
  },
});
