-- The main module: the two tables the host relies on.
Main = {}
ADHandler = {}

function ADHandler:isADEnabled()
  return false
end

function Main:init()
  print("hello: Main.init, " .. Engine.Time.frameCount .. " frames in")
  local json = require "rapidjson"
  local state = json.decode('{"coins": 1500, "reels": 5}')
  print("hello: " .. state.reels .. " reels, " .. state.coins .. " coins")

  -- Something to see: a camera for the 1920 x 1080 design (one unit a pixel, placed in
  -- front of the z = 0 plane so its near plane does not cut the text) and a greeting in
  -- the engine's default font.
  local camera = Engine.SceneObject("Main Camera")
  camera.tag = "MainCamera"
  camera.transform.position = Engine.Vector3(0, 0, -10)
  local cam = camera:AddComponent(Engine.Camera)
  cam.orthographicSize = 540
  cam.backgroundColor = Engine.Color(0.08, 0.10, 0.22, 1)
  local label = Engine.SceneObject("Greeting"):AddComponent(Engine.SdfText)
  label.text = "Hello, " .. state.coins .. " coins"
  label.fontSize = 120
  label.alignment = Engine.TextAlignmentOptions.Center
  label.color = Engine.Color(1, 0.85, 0.2, 1)
end

function Main:onApplicationPause(paused)
  print("hello: paused = " .. tostring(paused))
end
