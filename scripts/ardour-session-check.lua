-- Driven by ardour-session-check.sh through ardour7-lua, once per step (HALVANE_STEP):
--   create: a new session with a MIDI track holding Halvane; "First Light" is chosen from
--           Ardour's preset list as the first choice, then "Undertow", then Density, Key and
--           Lane 1 Channel are edited and the session is saved.
--   reopen: the saved session is opened again and saved under the same name.
--   reselect: the session is opened, "Catacomb" and then "Undertow" are chosen from the list
--           (the framework passes on only a change of program), and it is saved.
-- Each step prints "VALUE <name> <value>" lines for the edited parameters, as Ardour sees them;
-- create also prints "FIRST" lines for the new instance and for First Light chosen first.
--
-- The repeated loops work on a second session, 44.1 kHz with 256-sample blocks, two MIDI
-- tracks each holding Halvane and after it the note counter (ardour-note-counter.lua):
--   loops-create: track 1 gets "Undertow", then Density, Key and Lane 1 Channel edited and
--           Play on with Play With Host Stopped off; track 2 gets "Catacomb", then Space,
--           Chord Color and Lane 2 Octave edited. Every edit is printed as an EDIT line.
--   choose: the session is reopened and "Deep Work" is chosen from the list on track 1.
--   playback: the session is reopened, Density and Key of track 1 are put under automation,
--           the transport rolls, and "Deep Work", "Black Lake" and "Undertow" are chosen 4 s
--           apart (the session's own program last: the framework passes on only a change of
--           program); then the transport stops and the counter must stay still.
--   export: the session is reopened, "Deep Work" is chosen and an export of 20 s (or
--           HALVANE_EXPORT_SECONDS) starts at once.
--   remove, close: the session is reopened; three cycles of a new MIDI track with Halvane,
--           Play on, the transport rolling, a program chosen and at once the plug-in removed
--           (remove) or the session closed and reopened (close). Prints a CYCLE line per cycle.
-- At each point to check, a loop step prints what Ardour holds (CTRL: the plug-in's value as
-- Ardour keeps it and the value of Ardour's control, both normalised; PRESET: the preset Ardour
-- names), the counter (NOTES), saves a snapshot named after the point for the plug-in's own
-- state, and names the program the point expects (CHECK). ardour-session-check.py compares.
-- Line by line, so that the output shows how far a step got if Ardour ends it.
io.stdout:setvbuf ("line")

local folder = assert (os.getenv ("HALVANE_SESSION_DIR"), "HALVANE_SESSION_DIR is not set")
local step = assert (os.getenv ("HALVANE_STEP"), "HALVANE_STEP is not set")
local name = "halvane-check"
-- Ardour takes a VST3 parameter's normalised value: Key G is 7 of 0 .. 11, channel 9 is 8 of 0 .. 15.
local edits = { { "Density", 0.8 }, { "Key", 7 / 11 }, { "Lane 1 Channel", 8 / 15 } }

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the dummy backend is hidden (hide-dummy-backend)")

local function halvaneInsert (session)
	for route in session:get_routes ():iter () do
		local i = 0
		while true do
			local proc = route:nth_plugin (i)
			if proc:isnil () then break end
			if proc:display_name ():find ("Halvane") then return proc end
			i = i + 1
		end
	end
	return nil
end

local function parameterIndex (plugin, label)
	for j = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (j) and plugin:parameter_label (j) == label then return j end
	end
	error ("no parameter " .. label)
end

local function printValues (proc, session)
	local plugin = proc:to_insert ():plugin (0)
	for _, edit in ipairs (edits) do
		local j = parameterIndex (plugin, edit[1])
		local value = ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), j, true)
		print (string.format ("VALUE %s %g", edit[1], value))
	end
	local preset = plugin:last_preset ()
	print (string.format ("PRESET %s %s", tostring (preset.valid), preset.label))
end

-- Tempo and Chord Color as Ardour sees them, normalised: First Light's 62 BPM is 0.35 of 20 .. 140
-- BPM (the parameter default, 60 BPM, is 0.333), its colour 0.55 (default 0.5).
local function printFirstLight (proc, when)
	local plugin = proc:to_insert ():plugin (0)
	local values = {}
	for _, label in ipairs ({ "Tempo", "Chord Color" }) do
		local j = parameterIndex (plugin, label)
		values[#values + 1] = string.format ("%s=%.4f", label:gsub (" ", "_"),
			ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), j, true))
	end
	print (string.format ("FIRST %s %s", when, table.concat (values, " ")))
end

-- Lets the engine run a little, so that parameter changes reach the plug-in's processor.
local function run (session, seconds)
	for _ = 1, seconds * 10 do
		ARDOUR.LuaAPI.usleep (100000)
	end
end

-- The loops' session. Track 1's edits include the two playing switches a program leaves alone.
local loopName = "halvane-loops"
local loopEdits = {
	{ { "Density", 0.8 }, { "Key", 7 / 11 }, { "Lane 1 Channel", 8 / 15 }, { "Play", 1 }, { "Play With Host Stopped", 0 } },
	{ { "Space", 0.25 }, { "Chord Color", 0.8 }, { "Lane 2 Octave", 4 / 6 } },
}
-- Automation on track 1 during playback: Density ramps over the first minute, Key holds A (9 of 0 .. 11).
local automation = { { "Density", 0.3, 0.9 }, { "Key", 9 / 11, 9 / 11 } }

local function trackName (number) return "Halvane " .. number end

local function addHalvaneTrack (session, number)
	local tracks = session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (), nil, nil, 1, trackName (number),
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	local track = tracks:front ()
	local proc = ARDOUR.LuaAPI.new_plugin (session, "Halvane", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "Halvane.vst3 was not found: check VST3_PATH")
	track:add_processor_by_index (proc, 0, nil, true)
	local counter = ARDOUR.LuaAPI.new_luaproc (session, "Halvane Note Counter")
	assert (not counter:isnil (), "the note counter script was not found")
	track:add_processor_by_index (counter, 1, nil, true)
	return proc
end

-- The Halvane insert and the counter after it on the given track.
local function trackInserts (session, number)
	local route = session:route_by_name (trackName (number))
	assert (not route:isnil (), "the session has no track " .. trackName (number))
	local proc, counter = route:nth_plugin (0), route:nth_plugin (1)
	assert (proc:display_name ():find ("Halvane") and not counter:isnil (), "track " .. number .. " lacks its inserts")
	return proc, counter
end

local function setByLabel (proc, label, value)
	local plugin = proc:to_insert ():plugin (0)
	ARDOUR.LuaAPI.set_plugin_insert_param (proc:to_insert (), parameterIndex (plugin, label), value)
end

local function pluginControl (proc, j, create)
	return proc:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j), create)
end

local function automate (session, proc)
	local plugin = proc:to_insert ():plugin (0)
	local minute = 60 * session:nominal_sample_rate ()
	for _, a in ipairs (automation) do
		local control = pluginControl (proc, parameterIndex (plugin, a[1]), true)
		local list = control:alist ()
		list:add (Temporal.timepos_t (0), a[2], false, true)
		list:add (Temporal.timepos_t (minute), a[3], false, true)
		control:set_automation_state (ARDOUR.AutoState.Play)
	end
end

local function automationText ()
	local parts = {}
	for _, a in ipairs (automation) do
		parts[#parts + 1] = a[1] .. "=" .. (a[2] == a[3] and string.format ("%.6f", a[2]) or "*")
	end
	return table.concat (parts, ",")
end

local function printNotes (counters, tag)
	for track, counter in ipairs (counters) do
		local slots = counter:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
		local counts = {}
		for i = 1, 18 do counts[i] = tostring (slots[i]) end
		print (string.format ("NOTES\t%s\t%d\t%s", tag, track, table.concat (counts, "\t")))
	end
end

-- What Ardour holds for every parameter of each track's Halvane, the counter, the plug-in's own
-- state (a snapshot named after the point) and what the point expects: expected[track] names a
-- program, or "session" for the values the session was saved with.
local function report (session, procs, counters, tag, expected, automated)
	for track, proc in ipairs (procs) do
		local plugin = proc:to_insert ():plugin (0)
		for j = 0, plugin:parameter_count () - 1 do
			if plugin:parameter_is_input (j) then
				local control = pluginControl (proc, j, false)
				print (string.format ("CTRL\t%s\t%d\t%s\t%.6f\t%.6f", tag, track, plugin:parameter_label (j),
					ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), j, true),
					control:isnil () and -1 or control:get_value ()))
			end
		end
		local preset = plugin:last_preset ()
		print (string.format ("PRESET\t%s\t%d\t%s", tag, track, preset.valid and preset.label or ""))
		print (string.format ("CHECK\t%s\t%d\t%s\t%s", tag, track, expected[track], track == 1 and automated or ""))
	end
	printNotes (counters, tag)
	session:save_state (tag, false, false, false, false, false)
end

if step == "create" then
	local session = create_session (folder, name, 48000)
	assert (session, "could not create the session")

	local midi = ARDOUR.DataType ("midi")
	local tracks = session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		true, ARDOUR.PluginInfo (), nil, nil, 1, "Halvane", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
		true, false)
	local track = tracks:front ()
	local proc = ARDOUR.LuaAPI.new_plugin (session, "Halvane", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "Halvane.vst3 was not found: check VST3_PATH")
	track:add_processor_by_index (proc, 0, nil, true)

	local plugin = proc:to_insert ():plugin (0)
	-- A new instance, then "First Light" (program 0) as the first choice from the list.
	run (session, 1)
	printFirstLight (proc, "new")
	plugin:load_preset (plugin:preset_by_label ("First Light"))
	run (session, 1)
	printFirstLight (proc, "chosen")

	local preset = plugin:preset_by_label ("Undertow")
	assert (preset, "Ardour lists no preset Undertow")
	plugin:load_preset (preset)
	run (session, 1)

	for _, edit in ipairs (edits) do
		ARDOUR.LuaAPI.set_plugin_insert_param (proc:to_insert (), parameterIndex (plugin, edit[1]), edit[2])
	end
	run (session, 1)

	printValues (proc, session)
	session:save_state ("", false, false, false, false, false)
	close_session ()
elseif step == "reopen" or step == "reselect" then
	local session = load_session (folder, name)
	assert (session, "could not open the session")
	run (session, 1)
	local proc = halvaneInsert (session)
	assert (proc, "the session holds no Halvane")
	if step == "reselect" then
		local plugin = proc:to_insert ():plugin (0)
		for _, label in ipairs ({ "Catacomb", "Undertow" }) do
			plugin:load_preset (plugin:preset_by_label (label))
			run (session, 1)
		end
	end
	printValues (proc, session)
	session:save_state ("", false, false, false, false, false)
	close_session ()
elseif step == "loops-create" then
	assert (AudioEngine:set_buffer_size (256) == 0, "the backend refuses 256-sample blocks")
	local session = create_session (folder, loopName, 44100)
	assert (session, "could not create the session")
	for track = 1, 2 do
		local proc = addHalvaneTrack (session, track)
		local plugin = proc:to_insert ():plugin (0)
		local program = track == 1 and "Undertow" or "Catacomb"
		plugin:load_preset (plugin:preset_by_label (program))
		run (session, 1)
		for _, edit in ipairs (loopEdits[track]) do
			setByLabel (proc, edit[1], edit[2])
			print (string.format ("EDIT\t%d\t%s\t%.6f", track, edit[1], edit[2]))
		end
		print (string.format ("SESSION\t%d\t%s", track, program))
	end
	run (session, 1)
	print (string.format ("BLOCK\t%d\t%d", session:nominal_sample_rate (), session:get_block_size ()))
	session:save_state ("", false, false, false, false, false)
	close_session ()
elseif step == "choose" or step == "playback" or step == "export" then
	assert (AudioEngine:set_buffer_size (256) == 0, "the backend refuses 256-sample blocks")
	local session = load_session (folder, loopName)
	assert (session, "could not open the session")
	print (string.format ("BLOCK\t%d\t%d", session:nominal_sample_rate (), session:get_block_size ()))
	local procs, counters = {}, {}
	for track = 1, 2 do
		procs[track], counters[track] = trackInserts (session, track)
	end
	local plugin = procs[1]:to_insert ():plugin (0)
	local function choose (label)
		local preset = plugin:preset_by_label (label)
		assert (preset, "Ardour lists no preset " .. label)
		plugin:load_preset (preset)
	end
	run (session, 1)

	if step == "choose" then
		choose ("Deep Work")
		run (session, 2)
		report (session, procs, counters, "a", { "Deep Work", "session" })
	elseif step == "playback" then
		automate (session, procs[1])
		session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
		run (session, 0.5)
		session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		run (session, 2)
		for i, label in ipairs ({ "Deep Work", "Black Lake", "Undertow" }) do
			choose (label)
			run (session, 0.5)
			printNotes (counters, "b" .. i .. "-from")
			run (session, 3)
			report (session, procs, counters, "b" .. i, { label, "session" }, automationText ())
		end
		session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
		local waited = 0
		while session:transport_rolling () and waited < 50 do
			ARDOUR.LuaAPI.usleep (100000)
			waited = waited + 1
		end
		run (session, 0.5)
		printNotes (counters, "stop-from")
		run (session, 3)
		report (session, procs, counters, "stop", { "Undertow", "session" }, automationText ())
	else
		local rate = session:nominal_sample_rate ()
		local export = session:simple_export ()
		export:set_folder (folder .. "/render")
		export:set_name ("render")
		export:set_range (0, (tonumber (os.getenv ("HALVANE_EXPORT_SECONDS")) or 20) * rate)
		printNotes (counters, "c-from")
		choose ("Deep Work")
		assert (export:run_export (), "the export failed")
		report (session, procs, counters, "c", { "Deep Work", "session" })
	end
	print ("DONE\t" .. step)
	close_session ()
elseif step == "remove" or step == "close" then
	-- Three cycles: a new MIDI track with Halvane, Play on, the transport rolling, a program
	-- chosen from the list, then at once (no pause in between) the plug-in removed from the track
	-- ("remove") or the session closed without saving ("close"), which reopens it for the next
	-- cycle. Ardour must then close the session and end normally.
	assert (AudioEngine:set_buffer_size (256) == 0, "the backend refuses 256-sample blocks")
	local session = load_session (folder, loopName)
	assert (session, "could not open the session")
	print (string.format ("BLOCK\t%d\t%d", session:nominal_sample_rate (), session:get_block_size ()))
	local programs = { "Deep Work", "Black Lake", "Lullaby Stars" }
	for cycle = 1, 3 do
		local number = 2 + cycle
		local track = session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
			ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (), nil, nil, 1,
			trackName (number), ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
		local proc = ARDOUR.LuaAPI.new_plugin (session, "Halvane", ARDOUR.PluginType.VST3, "")
		assert (not proc:isnil (), "Halvane.vst3 was not found: check VST3_PATH")
		track:add_processor_by_index (proc, 0, nil, true)
		setByLabel (proc, "Play", 1)
		session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		run (session, 1)
		assert (session:transport_rolling (), "the transport does not roll")
		local plugin = proc:to_insert ():plugin (0)
		local preset = plugin:preset_by_label (programs[cycle])
		assert (preset, "Ardour lists no preset " .. programs[cycle])
		plugin:load_preset (preset)
		if step == "remove" then
			assert (track:remove_processor (proc, nil, true) == 0, "the plug-in could not be removed")
			plugin, proc, track = nil, nil, nil
			collectgarbage ()
			print (string.format ("CYCLE\t%d\t%s\tremoved", cycle, programs[cycle]))
			run (session, 1)
		else
			plugin, proc, track = nil, nil, nil
			collectgarbage ()
			close_session ()
			print (string.format ("CYCLE\t%d\t%s\tclosed", cycle, programs[cycle]))
			session = load_session (folder, loopName)
			assert (session, "could not open the session again")
			run (session, 1)
		end
	end
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run (session, 0.5)
	print ("DONE\t" .. step)
	close_session ()
else
	error ("unknown step " .. step)
end
