-- Run by Ardour's Lua session tool (headless, dummy backend) for the host tests: a new session
-- with three stereo tracks, QORB's VST3 on each, then one line per fact Ardour reports:
--   module <path of the plug-in module Ardour loaded>
--   parameter <index> <toggled> <steps> <enumeration> <lane interpolation> <label>
--   lane <index> <choice changes, lane as Ardour makes it> <choice changes, lane set to Discrete>
--   latency <default|discrete> <the plug-in's latencies in the order Ardour reported them>
-- Each lane runs from its lowest value (at 0.2 s) to its highest (at 1 s). A lane's choice is
-- the step its value selects; a continuous parameter (no steps) is not sampled. The first track
-- holds the lanes that are only read; the other two play an Oversampling lane each.
local folder = os.getenv ("QORB_ARDOUR_SESSION")
local rate = 48000

local function fail (why)
	print ("error " .. why)
	io.stdout:flush ()
	os.exit (2)
end

local function at (seconds) return Temporal.timepos_t (math.floor (seconds * rate + 0.5)) end

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (folder, "qorb", rate)
if not session then fail ("no session in " .. tostring (folder)) end

local tracks = session:new_audio_track (2, 2, nil, 3, "QORB", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tracks:size () ~= 3 then fail ("no tracks") end

local inserts = {}
for track in tracks:iter () do
	local proc = ARDOUR.LuaAPI.new_plugin (session, "QORB", ARDOUR.PluginType.VST3, "")
	if proc:isnil () then fail ("Ardour found no VST3 named QORB") end
	track:add_processor_by_index (proc, 0, nil, true)
	inserts[#inserts + 1] = proc
end

local plugin = inserts[1]:to_insert ():plugin (0)
print ("module " .. plugin:get_info ().path)

local function control (proc, index)
	return proc:to_insert ():to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), false)
end

-- How often the choice changes as the lane runs from its first point past its last.
local function choiceChanges (list, steps)
	local changes, last = 0, nil
	for i = 0, 480 do
		local value = list:eval (at (0.1 + i / 400))
		local choice = math.floor (value * (steps - 1) + 0.5)
		if last ~= nil and choice ~= last then changes = changes + 1 end
		last = choice
	end
	return changes
end

local oversampling = nil
for j = 0, plugin:parameter_count () - 1 do
	if plugin:parameter_is_control (j) and plugin:parameter_is_input (j) then
		local _, list, desc = ARDOUR.LuaAPI.plugin_automation (inserts[1], j)
		local steps = desc.toggled and 2 or desc.rangesteps
		local made = list:interpolation ()
		print (string.format ("parameter %d %d %d %d %d %s", j, desc.toggled and 1 or 0, steps,
		                      desc.enumeration and 1 or 0, made, plugin:parameter_label (j)))
		if steps >= 2 then
			list:add (at (0.2), desc.lower, false, false)
			list:add (at (1.0), desc.upper, false, false)
			local asMade = choiceChanges (list, steps)
			list:set_interpolation (Evoral.InterpolationStyle.Discrete)
			local discrete = choiceChanges (list, steps)
			list:set_interpolation (made)
			print (string.format ("lane %d %d %d", j, asMade, discrete))
		end
		if plugin:parameter_label (j) == "Oversampling" then oversampling = j end
	end
end
if oversampling == nil then fail ("no Oversampling parameter") end

-- Play the Oversampling lane, as Ardour makes it on the second track and set to Discrete on the
-- third, and follow each instance's latency, which names its oversampling.
local players = { inserts[2], inserts[3] }
for i, proc in ipairs (players) do
	local _, list = ARDOUR.LuaAPI.plugin_automation (proc, oversampling)
	if i == 2 then list:set_interpolation (Evoral.InterpolationStyle.Discrete) end
	list:add (at (0.2), 0, false, false)
	list:add (at (1.0), 1, false, false)
	control (proc, oversampling):set_automation_state (ARDOUR.AutoState.Play)
end

session:goto_start (false)
session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local seen = { {}, {} }
local started = ARDOUR.LuaAPI.monotonic_time ()
while ARDOUR.LuaAPI.monotonic_time () - started < 6000000 do
	for i, proc in ipairs (players) do
		local latency = proc:signal_latency ()
		if seen[i][#seen[i]] ~= latency then seen[i][#seen[i] + 1] = latency end
	end
	-- Past the last point, once both instances have announced where their lanes end (a busy
	-- machine may take a while; the time limit above ends a wait for a change that never comes).
	if session:transport_sample () > 1.4 * rate and seen[1][#seen[1]] == seen[2][#seen[2]] then break end
	ARDOUR.LuaAPI.usleep (2000)
end
session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
print ("latency default " .. table.concat (seen[1], " "))
print ("latency discrete " .. table.concat (seen[2], " "))
print ("done")
io.stdout:flush ()
close_session ()
