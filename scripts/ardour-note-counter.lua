ardour {
	["type"]    = "dsp",
	name        = "Halvane Note Counter",
	category    = "Utility",
	license     = "MIT",
	author      = "Halvane",
	description = [[Counts the note-ons that pass through it, for ardour-session-check.sh: in shared
memory, slot 0 holds all note-ons, slot 1 those that came while the transport stood still, and slots
2 .. 17 those of MIDI channels 1 .. 16. MIDI and audio pass through unchanged.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 }, }
end

local numSlots = 18

function dsp_init (rate)
	self:shmem ():allocate (numSlots)
	for i = 0, numSlots - 1 do
		self:shmem ():atomic_set_int (i, 0)
	end
end

function dsp_configure (ins, outs)
	n_out = outs
end

local function bump (slot)
	self:shmem ():atomic_set_int (slot, self:shmem ():atomic_get_int (slot) + 1)
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)

	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end

	local rolling = Session:transport_rolling ()
	for _, e in pairs (bufs:get_midi (ib):table ()) do
		local bytes = e:buffer ():array ()
		if e:size () >= 3 and (bytes[1] & 0xf0) == 0x90 and bytes[3] > 0 then
			bump (0)
			if not rolling then bump (1) end
			bump (2 + (bytes[1] & 0x0f))
		end
	end
end
