-- The package scripts/web-test plays in the browser beside the demo: the text cipher, and
-- a signed bundle from the test server through the versioned cache (downloaded on the
-- first visit, read from IndexedDB on the next), each result a line in the log.
Main = {}
ADHandler = {}

function ADHandler:isADEnabled()
  return false
end

-- web-test writes its server's address in place of this when it packs the package.
local BUNDLE_URL = "@BUNDLE_URL@"

function Main:init()
  local secret = Reelwick.Util.Encrypt("reelwick in a browser")
  print("webcheck: text cipher " .. secret .. " -> " .. Reelwick.Util.Decrypt(secret))
  self.request = Engine.CachedBundleRequest.LoadFromCacheOrDownload(BUNDLE_URL, 1)
  GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("webcheck"), self)
end

function Main:update()
  local request = self.request
  if not request or not request.isDone then return end
  self.request = nil
  if not request.assetBundle then
    print("webcheck: bundle refused: " .. tostring(request.error))
    return
  end
  local payload = request.assetBundle:LoadAsset("Assets/payload.txt")
  print("webcheck: bundle " .. (request.fromCache and "from the cache" or "downloaded") .. ": "
        .. (payload and payload.text:gsub("%s+$", "") or "no payload"))
end
