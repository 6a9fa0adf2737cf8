// A design that streams: 0, 1, ..., 255 and round again into its transmit FIFO,
// a byte a clock while there is room, so the host gets a byte on every read it
// makes and a lost, repeated or reordered byte shows at once. Same bus and
// registers as echo_board; bytes the host writes are taken and dropped.
module stream_board #(
    parameter FIFO_DEPTH_LOG2 = 4
) (
    input  wire       clk,
    input  wire       rst,
    input  wire       bus_stb,
    input  wire       bus_we,
    input  wire [7:0] bus_adr,
    /* verilator lint_off UNUSED */
    input  wire [7:0] bus_dat_w, // what the host writes is dropped
    /* verilator lint_on UNUSED */
    output reg  [7:0] bus_dat_r,
    output reg        bus_ack,
    output reg        bus_err
);
    localparam ADR_DATA = 8'd0;
    localparam ADR_STATUS = 8'd1;

    wire       tx_full, tx_empty;
    wire [7:0] tx_data;
    reg  [7:0] next;

    wire start = bus_stb && !bus_ack && !bus_err;
    wire data_read = start && !bus_we && bus_adr == ADR_DATA;
    wire put = !tx_full;

    sync_fifo #(.DEPTH_LOG2(FIFO_DEPTH_LOG2)) tx_fifo (
        .clk(clk), .rst(rst),
        .wr_en(put), .wr_data(next), .full(tx_full),
        .rd_en(data_read), .rd_data(tx_data), .empty(tx_empty)
    );

    always @(posedge clk) begin
        bus_ack <= 1'b0;
        bus_err <= 1'b0;
        if (rst) begin
            next <= 8'h00;
            bus_dat_r <= 8'h00;
        end else begin
            if (put)
                next <= next + 1'b1;
            if (start) begin
                bus_dat_r <= 8'h00;
                case (bus_adr)
                    ADR_DATA:
                        if (bus_we) begin
                            bus_ack <= 1'b1;
                        end else begin
                            bus_ack <= !tx_empty;
                            bus_err <= tx_empty;
                            bus_dat_r <= tx_empty ? 8'h00 : tx_data;
                        end
                    ADR_STATUS: begin
                        bus_ack <= !bus_we;
                        bus_err <= bus_we;
                        bus_dat_r <= {6'b0, tx_empty, 1'b0};
                    end
                    default:
                        bus_err <= 1'b1;
                endcase
            end
        end
    end
endmodule
