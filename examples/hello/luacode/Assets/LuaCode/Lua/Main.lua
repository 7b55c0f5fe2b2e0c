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
end

function Main:onApplicationPause(paused)
  print("hello: paused = " .. tostring(paused))
end
