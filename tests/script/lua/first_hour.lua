-- What a script author meets in the first hour with the UI: the overlay canvas
-- belongs to the screen, a button without an event system is reported, native
-- sizes are pictures' sizes, texts know their default font, script-made textures
-- draw as loaded art, and a missing module says so briefly.
local t = require("testlib")

-- Draws the scene now and reads the frame back as a texture (x from the left, y from the bottom).
local function frame()
  local path = os.tmpname() .. ".png"
  Player.screenshot(path)
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("a")
  f:close()
  os.remove(path)
  local texture = Engine.Texture2D(1, 1)
  assert(texture:LoadImage(bytes), "the frame decodes")
  return texture
end

-- A red square at the centre of an overlay canvas shows at the screen's centre,
-- whatever cameras the scene has.
local cameras = {
  {name = "no camera", make = function() end},
  {name = "an untagged camera at the origin", make = function()
    local o = Engine.SceneObject("Camera")
    o:AddComponent(Engine.Camera)
    return o
  end},
  {name = "a main camera far off, turned, in perspective", make = function()
    local o = Engine.SceneObject("Camera")
    o.tag = "MainCamera"
    o.transform.position = Engine.Vector3(5000, -300, 40)
    o.transform.eulerAngles = Engine.Vector3(0, 30, 10)
    local c = o:AddComponent(Engine.Camera)
    c.orthographic = false
    return o
  end},
  {name = "a main camera that culls every layer", make = function()
    local o = Engine.SceneObject("Camera")
    o.tag = "MainCamera"
    o.transform.position = Engine.Vector3(0, 0, -10)
    o:AddComponent(Engine.Camera).cullingMask = 0
    return o
  end},
}
for _, case in ipairs(cameras) do
  local camera = case.make()
  local canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent(Engine.Canvas)
  local square = Engine.SceneObject("Square"):AddComponent(Engine.Image)
  square.rectTransform:SetParent(canvas.transform, false)
  square.rectTransform.sizeDelta = Engine.Vector2(200, 200)
  square.color = Engine.Color(1, 0, 0, 1)
  Player.step()
  local shot = frame()
  local centre, corner = shot:GetPixel(960, 540), shot:GetPixel(1500, 900)
  t.eq(centre.r > 0.9 and centre.g < 0.1, true, case.name .. ": the square at the screen's centre")
  t.eq(corner.r > 0.9 and corner.g < 0.1, false, case.name .. ": nothing red away from it")
  Engine.Object.DestroyImmediate(canvas)
  if camera then Engine.Object.DestroyImmediate(camera) end
end

-- A button with no event system in the scene: one warning, however many frames.
do
  Player.clearLog()
  local canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent(Engine.Canvas)
  local image = Engine.SceneObject("Play"):AddComponent(Engine.Image)
  image.rectTransform:SetParent(canvas.transform, false)
  image.sceneObject:AddComponent(Engine.Button)
  Player.step(5)
  local said = t.logged("warning", "no click will arrive")
  t.eq(#said, 1, "one warning")
  t.eq(said[1]:find("'Play'", 1, true) ~= nil and said[1]:find("Engine.EventSystem", 1, true) ~= nil, true,
       "it names the button and what to add: " .. said[1])
  -- A plain picture on a canvas listens to nothing: no warning for it.
  Engine.Object.DestroyImmediate(canvas)
end

-- Native size: a picture's pixels are canvas units, for a PNG-like sprite (one pixel a
-- unit) on a default canvas, and for a 100-per-unit sprite on a canvas that says 100.
do
  local canvas = Engine.SceneObject("Canvas")
  local c = canvas:AddComponent(Engine.Canvas)
  local texture = Engine.Texture2D(64, 32)
  local image = Engine.SceneObject("Picture"):AddComponent(Engine.Image)
  image.rectTransform:SetParent(canvas.transform, false)
  for _, case in ipairs({{ppu = 1, reference = nil}, {ppu = 100, reference = 100}}) do
    if case.reference then c.referencePixelsPerUnit = case.reference end
    image.sprite = Engine.Sprite.Create(texture, Engine.Rect(0, 0, 64, 32), Engine.Vector2(0.5, 0.5), case.ppu)
    image:SetNativeSize()
    local size = image.rectTransform.sizeDelta
    t.eq(size.x == 64 and size.y == 32, true, case.ppu .. " per unit: native size " .. size.x .. " x " .. size.y)
  end
  Engine.Object.DestroyImmediate(canvas)
end

-- A text with no font reads the default one, and the auto-size fits it.
do
  local canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent(Engine.Canvas)
  local text = Engine.SceneObject("Long"):AddComponent(Engine.Text)
  text.rectTransform:SetParent(canvas.transform, false)
  text.rectTransform.sizeDelta = Engine.Vector2(300, 100)
  text.fontSize = 80
  text.text = "A TITLE FAR TOO WIDE FOR ITS BOX"
  t.eq(text.font, Engine.Font.default, "the default font")
  local fit = text.sceneObject:AddComponent(UITextAutoSize)
  fit.maxFontSize = 80
  Player.step(2)
  t.eq(text.fontSize < 80, true, "auto-sized down: " .. text.fontSize)
  t.eq(text.preferredWidth <= 310, true, "it fits: " .. text.preferredWidth)
  local mesh = Engine.SceneObject("Mesh"):AddComponent(Engine.TextMesh)
  t.eq(mesh.font, Engine.Font.default, "a text mesh's default font")
  Engine.Object.DestroyImmediate(canvas)
  Engine.Object.DestroyImmediate(mesh.sceneObject)
end

-- A white soft disc made by a script, over white: no dark rim where its edge is
-- filtered, as for loaded art (transparent pixels take the art's colour).
do
  local texture = Engine.Texture2D(64, 64)
  t.eq(texture.mipmaps and texture.alphaIsTransparency, true, "drawn as loaded art")
  for y = 0, 63 do
    for x = 0, 63 do
      -- Only the disc is painted: the rest stays as made, transparent black.
      local a = math.max(0, math.min(1, (28 - math.sqrt((x - 31.5) ^ 2 + (y - 31.5) ^ 2)) / 1.5))
      if a > 0 then texture:SetPixel(x, y, Engine.Color(1, 1, 1, a)) end
    end
  end
  texture:Apply()
  local camera = Engine.SceneObject("Camera")
  camera.tag = "MainCamera"
  camera.transform.position = Engine.Vector3(0, 0, -10)
  local cam = camera:AddComponent(Engine.Camera)
  cam.orthographicSize = 540
  cam.backgroundColor = Engine.Color(1, 1, 1, 1)
  local disc = Engine.SceneObject("Disc")
  disc:AddComponent(Engine.SpriteRenderer).sprite =
    Engine.Sprite.Create(texture, Engine.Rect(0, 0, 64, 64), Engine.Vector2(0.5, 0.5), 1)
  disc.transform.localScale = Engine.Vector3(8, 8, 1)  -- magnified: bilinear between edge texels
  Player.step()
  local shot = frame()
  local darkest = 1
  for x = 960 - 260, 960 + 260 do darkest = math.min(darkest, shot:GetPixel(x, 540).r) end
  t.eq(darkest > 0.97, true, "no dark rim: the darkest pixel across the disc is " .. darkest)
  Engine.Object.DestroyImmediate(disc)
  Engine.Object.DestroyImmediate(camera)
end

-- A missing module: the loaders' lines, one line for the standard search, no path list.
do
  local message = t.fails("module 'no.such.module' not found", function() require("no.such.module") end)
  t.eq(message:find("no file '", 1, true), nil, "no search paths listed: " .. message)
  t.eq(message:find("package.path", 1, true) ~= nil, true, "the standard search in one line: " .. message)
  local lines = select(2, message:gsub("\n", "\n")) + 1
  t.eq(lines <= 4, true, lines .. " lines: " .. message)
  t.eq(message:find("first_hour.lua:", 1, true) ~= nil, true, "where it was required: " .. message)
end

print("first_hour: ok")
