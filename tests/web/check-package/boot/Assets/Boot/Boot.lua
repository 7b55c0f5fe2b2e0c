-- The boot chunk: store the script bundle, then hand over to the host.
local boot = BootBehaviour.instance
local path = Engine.Application.streamingAssetsPath .. "/android/luacode"
boot:SetAssetBundle("luacode", Engine.AssetBundle.LoadFromFile(path))
boot:LoadLuaAndScene()
